#lang racket/base
;; Test reports: the teaching languages' test engine and rackunit hand their
;; results to the runner, which sends them as "tests" events.
;;
;; [SECTION] The teaching languages' test engine
;; [SECTION] rackunit results
(require racket/list
         racket/string
         (only-in '#%paramz parameterization-key)
         "common.rkt"
         "runner-output.rkt"
         "runner-errors.rkt")

(provide hook-test-display!
         test-object-snapshot
         rerun-tests-if-changed
         hook-rackunit!
         note-tests-raised!
         report-rackunit!)

;; ---------------------------------------------------------------------------
;; [SECTION] The teaching languages' test engine
;; ---------------------------------------------------------------------------

(define tests-hooked? #f)
(define test-api (hasheq))

(define test-api-names
  '((test-engine/test-markup display-test-results-parameter get-rewritten-error-message)
    (test-engine/test-engine current-test-object test-object-tests test-object-failed-checks
                             test-object-copy test-object=? run-tests!)
    (test-engine/syntax test-display-results!)
    (simple-tree-text-markup/data empty-markup? horizontal-markup? horizontal-markup-markups
                                  vertical-markup? vertical-markup-markups srcloc-markup?
                                  srcloc-markup-srcloc srcloc-markup-markup framed-markup?
                                  framed-markup-markup image-markup? image-markup-alt-markup
                                  number-markup? number-markup-number number-markup-fraction-view)))

(define (api name) (hash-ref test-api name #f))

(define (hook-test-display!)
  (when (and (not tests-hooked?) (module-declared? 'test-engine/test-markup #f))
    (set! tests-hooked? #t)
    (set! test-api
          (for*/hasheq ([row test-api-names] [name (cdr row)])
            (values name
                    (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
                      (dynamic-require (car row) name (lambda () #f))))))
    (when (api 'get-rewritten-error-message)
      (set-error-message-rewriter! (api 'get-rewritten-error-message)))
    (when (and (api 'display-test-results-parameter)
               (api 'current-test-object)
               (api 'vertical-markup?))
      ((api 'display-test-results-parameter) report-test-results!))))

(define (markup-is? name m) (let ([p (api name)]) (and p (p m))))

(define (location-text loc)
  (define j (srcloc->jsexpr loc))
  (define (part key) (let ([v (hash-ref j key 'null)]) (if (eq? v 'null) "?" v)))
  (define where (format "line ~a, column ~a" (part 'line) (part 'col)))
  (define src (srcloc-source loc))
  (if (path? src)
      (let-values ([(base name dir?) (split-path src)])
        (format "in ~a, ~a" name where))
      (format "at ~a" where)))

(define (markup->text m)
  (cond
    [(string? m) m]
    [(markup-is? 'empty-markup? m) ""]
    [(markup-is? 'horizontal-markup? m)
     (apply string-append (map markup->text ((api 'horizontal-markup-markups) m)))]
    [(markup-is? 'vertical-markup? m)
     (string-join (map markup->text ((api 'vertical-markup-markups) m)) "\n")]
    [(markup-is? 'srcloc-markup? m) (location-text ((api 'srcloc-markup-srcloc) m))]
    [(markup-is? 'framed-markup? m) (markup->text ((api 'framed-markup-markup) m))]
    [(markup-is? 'image-markup? m) (markup->text ((api 'image-markup-alt-markup) m))]
    [(markup-is? 'number-markup? m)
     (define n ((api 'number-markup-number) m))
     (or (and (exact? n) (rational? n) (not (integer? n))
              (eq? ((api 'number-markup-fraction-view) m) 'decimal)
              (rational->decimal-string n))
         (number->string n))]
    [else (format "~a" m)]))

;; A check typed at the prompt has no place in the file: its failure says
;; that it comes from the Interactions.
(define (failure message loc)
  (define j (hasheq 'message message 'srcloc (srcloc->jsexpr loc)))
  (if (eq? (srcloc-source loc) 'interactions) (hash-set j 'interactions #t) j))

;; A failure is the run of parts before each location link of a vertical
;; markup; plain lines and blank parts separate failures. A check whose
;; expression raised an error that names its own place (an undefined
;; function, say) ends with a line that starts with the check's link and
;; goes on with "caused by expression" and the error's link: that line
;; makes the failure too, its rest joining the message.
(define (link-line-parts p)
  (cond
    [(markup-is? 'srcloc-markup? p) (list p)]
    [(markup-is? 'horizontal-markup? p)
     (let ([parts (filter (lambda (q) (not (markup-is? 'empty-markup? q)))
                          ((api 'horizontal-markup-markups) p))])
       (and (pair? parts) (markup-is? 'srcloc-markup? (car parts)) parts))]
    [else #f]))

(define (markup-failures m)
  (define found '())
  (let walk ([m m])
    (cond
      [(markup-is? 'vertical-markup? m)
       (let loop ([parts ((api 'vertical-markup-markups) m)] [run '()])
         (unless (null? parts)
           (define p (car parts))
           (define link-line (link-line-parts p))
           (cond
             [link-line
              (define rest (string-trim (apply string-append (map markup->text (cdr link-line)))))
              (define lines (for/list ([r (reverse run)]) (string-trim (markup->text r))))
              (set! found
                    (cons (failure (string-join (if (string=? rest "") lines (append lines (list rest)))
                                                "\n")
                                   ((api 'srcloc-markup-srcloc) (car link-line)))
                          found))
              (loop (cdr parts) '())]
             [(or (string? p) (markup-is? 'empty-markup? p)
                  (string=? (string-trim (markup->text p)) ""))
              (loop (cdr parts) '())]
             [else (loop (cdr parts) (cons p run))])))]
      [(markup-is? 'horizontal-markup? m)
       (for-each walk ((api 'horizontal-markup-markups) m))]
      [else (void)]))
  (reverse found))

(define (report-test-results! markup)
  (define obj ((api 'current-test-object)))
  (define total (let ([f (api 'test-object-tests)]) (if f (length (f obj)) 0)))
  (define failed (let ([f (api 'test-object-failed-checks)]) (if f (length (f obj)) 0)))
  (emit* (hasheq 'ev "tests"
                 'total total
                 'passed (max 0 (- total failed))
                 'text (markup->text markup)
                 'failures (markup-failures markup))))

(define (test-object-snapshot)
  (and tests-hooked?
       (api 'test-object-copy)
       (api 'current-test-object)
       ((api 'test-object-copy) ((api 'current-test-object)))))

;; Checks typed at the prompt run at once, with a new report.
(define (rerun-tests-if-changed snapshot)
  (when (and snapshot (api 'test-object=?) (api 'run-tests!) (api 'test-display-results!))
    (with-handlers ([(lambda (e) #t) report-error!])
      (unless ((api 'test-object=?) snapshot ((api 'current-test-object)))
        (parameterize-break #t
          ((api 'run-tests!))
          ((api 'test-display-results!)))))))

;; ---------------------------------------------------------------------------
;; [SECTION] rackunit results
;; ---------------------------------------------------------------------------
;; rackunit counts every check and test case in rackunit/log, and shows
;; every failure, whether of a check at module level, of a test case or of a
;; suite run by run-tests, by calling the error display handler with
;; "FAILURE" or "ERROR" and the raised value. The runner reads the counts
;; from the program's own instance of rackunit/log and records the failures
;; through a wrapped error display handler (the original still prints them).
;; A check that passes calls nothing: the check-around in force when the
;; program starts is wrapped to record where each passing check stands.

(define rackunit-api #f)          ; name -> the program's rackunit function
;; The failures, one per place (the first failure there, with the number of
;; checks that failed there): a check failing in a loop is one failure,
;; however many times it ran.
(define rackunit-failures '())    ; newest first, each a box of its failure
(define rackunit-failure-places (make-hash))  ; place -> its box
;; Where the checks that passed stand, each place with the number of checks
;; that passed there: a loop of a million checks has one place.
(define rackunit-pass-counts (make-hash))  ; place -> box of its count
(define rackunit-pass-places '())          ; the places, newest first
;; The location (as rackunit gives it) of the last check that passed and its
;; count's box: a loop's checks count there without a lookup.
(define last-pass-location #f)
(define last-pass-count #f)
(define rackunit-reported #f)     ; (failed total raised?) last sent
;; What the run's module or its submodules raised, which ended their tests
;; (raco test says "test raised an exception"); #f while none did.
(define tests-raised #f)

(define (rackunit-ref name) (and rackunit-api (hash-ref rackunit-api name #f)))

;; Marks a check's run: the checks it runs are part of it.
(define in-check-key (make-continuation-mark-key 'check))

;; Called in the program's thread once its module is declared: rackunit is
;; then declared in the program's namespace when the program (or one of its
;; submodules) uses it, and the instance looked up here is the program's.
(define (hook-rackunit!)
  (when (and (not rackunit-api) (module-declared? 'rackunit/log #f))
    (set! rackunit-api
          (for*/hasheq ([row '((rackunit/log test-log test-log!)
                               (rackunit exn:test:check? exn:test:check-stack check-info-name
                                         check-info-value current-check-around current-check-handler)
                               (rackunit/private/check-info current-check-info))]
                        [name (cdr row)])
            (values name (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
                           (dynamic-require (car row) name (lambda () #f))))))
    (define around (rackunit-ref 'current-check-around))
    (define handler (rackunit-ref 'current-check-handler))
    (define log! (rackunit-ref 'test-log!))
    (define check-infos (rackunit-ref 'current-check-info))
    (when (and around handler log! check-infos)
      ;; The check-around of rackunit's own, which logs each check and hands
      ;; what it raised to the check handler, and which also notes where a
      ;; check that passed stands. A check run inside another is run as it
      ;; is, as rackunit runs it (those of a test case run without it). It
      ;; does not call rackunit's: each call through rackunit's contracts
      ;; costs more than the check, and a program may run millions.
      (around (lambda (check)
                (cond
                  [(continuation-mark-set-first #f in-check-key) (check)]
                  [(with-continuation-mark in-check-key #t
                     (with-handlers ([(lambda (e) #t) (lambda (e) (log! #f) ((handler) e) #f)])
                       (check)
                       (log! #t)
                       #t))
                   ;; The details are read as the transparent structures
                   ;; they are, past rackunit's contracts.
                   (let find ([infos (check-infos)])
                     (when (pair? infos)
                       (define info (struct->vector (car infos)))
                       (if (and (= (vector-length info) 3) (eq? (vector-ref info 1) 'location))
                           (note-pass! (let-values ([(kind v) (unwrap-info (vector-ref info 2))]) v))
                           (find (cdr infos)))))]
                  [else (void)]))))
    (define shown (error-display-handler))
    (error-display-handler
     (lambda (message v)
       (when (and (member message '("FAILURE" "ERROR")) (exn? v)
                  (eqv? (error-print-context-length) 0))
         (with-handlers ([(lambda (e) #t) void])
           (note-failure! (rackunit-failure v))))
       (shown message v)))))

(define (note-failure! f)
  (define key (list (hash-ref f 'srcloc) (hash-ref f 'interactions #f)))
  (define known (hash-ref rackunit-failure-places key #f))
  (cond
    [known (set-box! known (hash-set (unbox known) 'count (add1 (hash-ref (unbox known) 'count 1))))]
    [else
     (define b (box f))
     (hash-set! rackunit-failure-places key b)
     (set! rackunit-failures (cons b rackunit-failures))]))

;; A check that passed at `location`, a list (source line column position
;; span) as rackunit gives it; those typed at the prompt have no place.
(define (note-pass! location)
  (cond
    [(and last-pass-count (equal? location last-pass-location))
     (set-box! last-pass-count (add1 (unbox last-pass-count)))]
    [(and (list? location) (= (length location) 5) (car location)
          (not (eq? (car location) 'interactions)))
     (define place (apply srcloc location))
     (define count
       (or (hash-ref rackunit-pass-counts place #f)
           (let ([b (box 0)])
             (hash-set! rackunit-pass-counts place b)
             (set! rackunit-pass-places (cons place rackunit-pass-places))
             b)))
     (set-box! count (add1 (unbox count)))
     (set! last-pass-location location)
     (set! last-pass-count count)]
    [else (void)]))

;; Check details come wrapped (string-info, pretty-info, location-info,
;; verbose-info): transparent one-field structures, unwrapped by their name.
(define (unwrap-info v)
  (define vec (and (struct? v) (struct->vector v)))
  (if (and vec (= (vector-length vec) 2)
           (memq (vector-ref vec 0)
                 '(struct:string-info struct:pretty-info struct:location-info struct:verbose-info)))
      (values (vector-ref vec 0) (vector-ref vec 1))
      (values #f v)))

(define (check-info-text v)
  (define-values (kind inner) (unwrap-info v))
  (if (or (eq? kind 'struct:string-info) (string? inner))
      (format "~a" inner)
      (truncate-string (format "~v" inner) 200)))

;; A parameter's value where a continuation was captured (the marks of a
;; raised exception), as rackunit reads the checks' details there.
(define (parameter-value-at marks param)
  (define p (and (continuation-mark-set? marks)
                 (continuation-mark-set-first marks parameterization-key)))
  (and p (call-with-parameterization p param)))

(define (check-info-ref infos name)
  (for/first ([i infos] #:when (eq? ((rackunit-ref 'check-info-name) i) name))
    (let-values ([(kind v) (unwrap-info ((rackunit-ref 'check-info-value) i))]) v)))

(define (check-location infos)
  (define l (check-info-ref infos 'location))
  (and (list? l) (= (length l) 5) (car l) (apply srcloc l)))

;; A failed check names the check and shows its details (message, actual,
;; expected ...) at the check's location. A check whose expression raised
;; is an error of that check, at its location, as rackunit reports it: the
;; check's details are those in force where the error was raised. An error
;; inside a test case shows its message at the innermost frame of the
;; program's own code.
(define (rackunit-failure e)
  (define check? (let ([p (rackunit-ref 'exn:test:check?)]) (and p (p e))))
  (define infos
    (cond
      [check? ((rackunit-ref 'exn:test:check-stack) e)]
      [(and (exn? e) (rackunit-ref 'current-check-info))
       (let ([v (parameter-value-at (exn-continuation-marks e) (rackunit-ref 'current-check-info))])
         (if (list? v) v '()))]
      [else '()]))
  (define (info-name i) ((rackunit-ref 'check-info-name) i))
  (define (info-value i) ((rackunit-ref 'check-info-value) i))
  (define (info name) (check-info-ref infos name))
  (define location (check-location infos))
  (define lines
    (list* (if (info 'name) (format "~a" (info 'name)) "")
           (string-trim (exn-message e))
           (for/list ([i infos] #:unless (memq (info-name i) '(name location expression params)))
             (format "~a: ~a" (info-name i) (check-info-text (info-value i))))))
  (define message (string-join (filter (lambda (s) (not (string=? s ""))) lines) "\n"))
  (define place (and (not location) (exn-first-place e)))
  (cond
    [location (failure message location)]
    ;; The innermost frame of the program's own code, which may be a
    ;; check typed at the prompt.
    [place (failure message place)]
    [else (hasheq 'message message
                  'srcloc (hasheq 'path 'null 'line 'null 'col 'null 'pos 'null 'span 'null))]))

;; The first raise that ended the run's tests; a later one (a submodule
;; after the module) changes nothing of the report. Its failure stands at
;; the outermost frame of the program's own code: the form of the tests that
;; raised, not the function deep inside that did. A Break is the user's, not
;; a test's: the checks that ran before it keep their results, and the break
;; is told as a break (as `raco test` tells it, with no test summary).
(define (note-tests-raised! e)
  (unless (or tests-raised (exn:break? e))
    (define frames (if (exn? e) (exn-stack e) '()))
    (set! tests-raised
          (hasheq 'message (if (exn? e) (string-trim (exn-message e)) (format "uncaught exception: ~e" e))
                  'srcloc (if (pair? frames)
                              (hash-remove (hash-remove (last frames) 'name) 'repeats)
                              (hasheq 'path 'null 'line 'null 'col 'null 'pos 'null 'span 'null))))))

;; Sends a report when the counts changed since the last one sent.
(define (report-rackunit!)
  (define test-log (rackunit-ref 'test-log))
  (when test-log
   (with-handlers ([(lambda (e) #t) report-error!])
    (define counts (test-log))
    (define failed (car counts))
    (define total (cdr counts))
    (define key (list failed total (and tests-raised #t)))
    (when (and (or (> total 0) tests-raised) (not (equal? key rackunit-reported)))
      (set! rackunit-reported key)
      (define failed-checks (map unbox (reverse rackunit-failures)))
      (define failures (append failed-checks (if tests-raised (list tests-raised) '())))
      (emit* (hasheq 'ev "tests"
                     'total total
                     'passed (max 0 (- total failed))
                     'raised (and tests-raised #t)
                     'text (string-join
                            (append
                             (list (if (= failed 0)
                                       (format "Ran ~a test~a. All passed." total (if (= total 1) "" "s"))
                                       (format "Ran ~a tests. ~a failed." total failed)))
                             (map (lambda (f) (hash-ref f 'message)) failed-checks)
                             (if tests-raised
                                 (list (string-append "A test raised an exception: "
                                                      (hash-ref tests-raised 'message)))
                                 '()))
                            "\n\n")
                     'failures failures
                     'passes (for/list ([place (reverse rackunit-pass-places)])
                               (hasheq 'srcloc (srcloc->jsexpr place)
                                       'count (unbox (hash-ref rackunit-pass-counts place))))))))))
