#lang racket/base
;; Errortrace and coverage. Every instrument looks its library up at run
;; time, so a run that uses none of them loads none of them.
;;
;; Errortrace's library brings the contract and unit systems, about a
;; quarter of a runner's memory. It lives in a namespace of its own that is
;; let go once the Interactions have been idle a while, and that the next
;; evaluation of a Run loads again. Only the tiny key module is shared, so
;; marks of every load use the one key.
;;
;; [SECTION] The errortrace library
;; [SECTION] Coverage
(require (only-in ffi/unsafe/vm vm-eval)
         "common.rkt"
         "runner-base.rkt"
         "runner-output.rkt")

(provide preload-errortrace!
         instrument-namespace!
         errortrace-mark-key
         errortrace-idle-seconds
         release-errortrace!
         note-module-body!
         emit-coverage!)

;; ---------------------------------------------------------------------------
;; [SECTION] The errortrace library
;; ---------------------------------------------------------------------------

(define errortrace-ns #f)
(define errortrace-compile #f)  ; the instrumenting compile handler, made in the program's namespace
(define errortrace-key* #f)     ; known once a run is instrumented
(define errortrace-idle-seconds 10)

(define (errortrace-mark-key) errortrace-key*)

(define (errortrace-require name)
  (unless errortrace-ns
    (rt-require 'errortrace/errortrace-key #f)
    (define ns (parameterize ([current-namespace runner-ns]) (make-base-empty-namespace)))
    (namespace-attach-module runner-ns 'errortrace/errortrace-key ns)
    (set! errortrace-ns ns))
  (parameterize ([current-namespace errortrace-ns])
    (dynamic-require 'errortrace/errortrace-lib name)))

;; Looking up a name (not just instantiating) also pays, now, for making
;; the namespace's modules available, which would otherwise delay the run.
(define (preload-errortrace!)
  (errortrace-require 'make-errortrace-compile-handler))

(define (instrument-namespace! mode)
  (set! errortrace-key* (rt-require 'errortrace/errortrace-key 'errortrace-key))
  (when (eq? mode 'coverage)
    ((errortrace-require 'coverage-counts-enabled) #t))
  (define plain (current-compile))
  (define program-ns (current-namespace))
  (current-compile
   (lambda (e immediate-eval?)
     ;; Read once: a program's thread may compile while the handler is let go.
     (define handler
       (or errortrace-compile
           (let ([made (annotating-compile plain program-ns)])
             (set! errortrace-compile made)
             made)))
     (handler e immediate-eval?))))

;; Errortrace's compile handler, made without the library's own maker: that
;; one attaches modules of errortrace's namespace to the program's, which
;; then held some megabytes of it for as long as the prompt lived, let go
;; or not. Only the shared key module is attached. Like the library's handler,
;; it instruments what is compiled in the program's namespace, at its phase
;; (or a module at any phase), and leaves compiled code alone.
(define (annotating-compile plain program-ns)
  (define annotate (errortrace-require 'errortrace-annotate))
  (define enabled? (errortrace-require 'instrumenting-enabled))
  (define reg (namespace-module-registry program-ns))
  (define phase (namespace-base-phase program-ns))
  (namespace-attach-module runner-ns 'errortrace/errortrace-key program-ns)
  (lambda (e immediate-eval?)
    (define ns (current-namespace))
    (plain
     (if (and (enabled?)
              (eq? reg (namespace-module-registry ns))
              (or (equal? phase (namespace-base-phase ns))
                  (syntax-case e ()
                    [(mod . _)
                     (and (identifier? #'mod)
                          (free-identifier=? #'mod #'module (namespace-base-phase ns) phase))]
                    [_ #f]))
              (not (compiled-expression? (if (syntax? e) (syntax-e e) e))))
         (annotate (if (syntax? e) e (namespace-syntax-introduce (datum->syntax #f e))))
         e)
     immediate-eval?)))

;; Coverage counts live in the library's instance, so a coverage run keeps
;; it (`keep?`); other runs let it go (the spare loaded it for whatever run
;; came).
(define (release-errortrace! keep?)
  (when (and errortrace-ns (not keep?))
    (set! errortrace-compile #f)
    (set! errortrace-ns #f)
    (collect-in-place!)
    ;; Memory goes back to the system only as whole chunks of empty
    ;; segments, and marked in place, what still lives beside errortrace's
    ;; objects keeps their segments: how much came back depended on where
    ;; the runner's other threads had put their objects. A second
    ;; collection, knowing now which segments are nearly empty, moves the
    ;; few objects left in them and gives their chunks back.
    (collect-garbage)))

;; A major collection copies what lives into fresh memory and keeps what it
;; freed for later: after a `#lang racket` program the runner grew by more
;; than errortrace gave back. Marked in place, the rest stays where it is.
(define (collect-in-place!)
  (define old
    (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
      (vm-eval '(let ([old (in-place-minimum-generation)]) (in-place-minimum-generation 1) old))))
  (collect-garbage)
  (when old (vm-eval `(in-place-minimum-generation ,old))))

;; ---------------------------------------------------------------------------
;; [SECTION] Coverage
;; ---------------------------------------------------------------------------

;; Racket position where the module's body starts; expressions before it
;; (the #lang line, a teaching language's header) are never counted.
(define coverage-body-start 0)
;; A module whose body has no positioned form: nothing of it is code, even
;; though errortrace instruments the language name on its #lang line.
(define coverage-body-empty? #f)

;; Notes where the body of the module as read starts.
(define (note-module-body! stx)
  (set! coverage-body-start (module-body-start stx))
  (set! coverage-body-empty? (zero? coverage-body-start)))

(define (module-body-start stx)
  (define parts (syntax->list stx))
  (cond
    [(or (not parts) (< (length parts) 4)) 0]
    [else
     (define body
       (let ([b (cdddr parts)])
         (if (and (= (length b) 1)
                  (let ([l (syntax->list (car b))])
                    (and l (pair? l) (identifier? (car l))
                         (eq? (syntax-e (car l)) '#%module-begin))))
             (cdr (syntax->list (car b)))
             b)))
     (define positions (filter values (map syntax-position body)))
     (if (null? positions) 0 (apply min positions))]))

;; Whether some executed range lies inside [s, e): the executed ranges sorted
;; by start, with a sparse table of the smallest end over each index span.
(define (make-containment-test executed)
  (define sorted (list->vector (sort executed < #:key car)))
  (define n (vector-length sorted))
  (define starts (for/vector #:length n ([r sorted]) (car r)))
  (define levels
    (let loop ([acc (list (for/vector #:length n ([r sorted]) (cdr r)))] [w 1])
      (define prev (car acc))
      (if (>= (* 2 w) (add1 n))
          (list->vector (reverse acc))
          (loop (cons (for/vector #:length (max 0 (- n (* 2 w) -1)) ([i (in-range (max 0 (- n (* 2 w) -1)))])
                        (min (vector-ref prev i) (vector-ref prev (+ i w))))
                      acc)
                (* 2 w)))))
  (define (lower-bound x)
    (let loop ([lo 0] [hi n])
      (if (< lo hi)
          (let ([mid (quotient (+ lo hi) 2)])
            (if (< (vector-ref starts mid) x) (loop (add1 mid) hi) (loop lo mid)))
          lo)))
  (define (min-end lo hi)
    (define k (sub1 (integer-length (- hi lo))))
    (define row (vector-ref levels k))
    (min (vector-ref row lo) (vector-ref row (- hi (arithmetic-shift 1 k)))))
  (lambda (s e)
    (define lo (lower-bound s))
    (define hi (lower-bound e))
    (and (< lo hi) (<= (min-end lo hi) e))))

;; Sends "coverage" for the main program, whose source name is `src`.
(define (emit-coverage! src)
  (define get-coverage (errortrace-require 'get-coverage))
  (define-values (all executed) (get-coverage))
  (define (main-range r)
    (and (list? r) (= (length r) 3)
         (same-source? (car r) src)
         (exact-integer? (cadr r)) (exact-integer? (caddr r))
         (< (cadr r) (caddr r))
         (cons (cadr r) (caddr r))))
  (define kept
    (if coverage-body-empty?
        '()
        (for*/list ([r all] [k (in-value (main-range r))]
                    #:when (and k (>= (car k) coverage-body-start)))
          k)))
  (define ran (for*/list ([r executed] [k (in-value (main-range r))] #:when k) k))
  (cond
    [(null? kept) (emit* (hasheq 'ev "coverage" 'covered '() 'uncovered '()))]
    [else
     (define ran-itself (for/hash ([k ran]) (values k #t)))
     (define contains-ran? (make-containment-test ran))
     (define low (for/fold ([m (car (car kept))]) ([k kept]) (min m (car k))))
     (define high (for/fold ([m (cdr (car kept))]) ([k kept]) (max m (cdr k))))
     ;; 0 unpainted, 1 covered, 2 uncovered; the innermost expression wins.
     (define cells (make-bytes (- high low) 0))
     (for ([k (sort kept > #:key (lambda (k) (- (cdr k) (car k))))])
       (define state
         (if (or (hash-ref ran-itself k #f) (contains-ran? (car k) (cdr k))) 1 2))
       (for ([i (in-range (- (car k) low) (- (cdr k) low))])
         (bytes-set! cells i state)))
     (define (run->jsexpr start len) (list (adjust-pos src (+ low start)) len))
     (define-values (covered uncovered)
       (let loop ([i 0] [covered '()] [uncovered '()])
         (cond
           [(>= i (bytes-length cells)) (values (reverse covered) (reverse uncovered))]
           [else
            (define state (bytes-ref cells i))
            (define end
              (let scan ([j i])
                (if (and (< j (bytes-length cells)) (= (bytes-ref cells j) state)) (scan (add1 j)) j)))
            (case state
              [(1) (loop end (cons (run->jsexpr i (- end i)) covered) uncovered)]
              [(2) (loop end covered (cons (run->jsexpr i (- end i)) uncovered))]
              [else (loop end covered uncovered)])])))
     (emit* (hasheq 'ev "coverage" 'covered covered 'uncovered uncovered))]))
