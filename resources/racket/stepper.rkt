#lang racket/base
;; The algebraic stepper of the teaching languages, without a window: expands
;; a program in the requested level, lets Racket's stepper model reduce it,
;; renders every step as pretty-printed text with the highlighted subterms
;; marked, and streams the steps as JSON events. Steps pause after every 500
;; until a "more" request arrives.
;;
;; [SECTION] State and levels
;; [SECTION] The #lang line
;; [SECTION] Rendering
;; [SECTION] Stepping one program
;; [SECTION] Requests
(require json
         racket/match
         racket/async-channel
         racket/port
         racket/pretty
         racket/string
         mzlib/pconvert
         stepper/private/model
         stepper/private/model-settings
         stepper/private/shared-typed
         stepper/private/syntax-hider
         stepper/private/syntax-property
         lang/run-teaching-program
         htdp/bsl/runtime
         net/base64
         ;; Attached to every program's namespace, so they must be loaded here.
         (only-in test-engine/syntax)
         (only-in test-engine/test-engine initialize-test-object!)
         (only-in file/convertible)
         (only-in mzlib/pconvert-prop)
         "common.rkt")

;; ---------------------------------------------------------------------------
;; [SECTION] State and levels
;; ---------------------------------------------------------------------------

(define commands (make-async-channel))
(define more-sema (make-semaphore 0))
(define steps-per-batch 500)

;; The request being run; its images are read when the source is opened.
(define cmd-images (hasheq))

;; Per step: placeholder code point (as a symbol) -> base64 PNG, and PNG
;; bytes -> placeholder character.
(define step-images (make-hasheq))
(define step-image-codes (make-hash))

(define-namespace-anchor stepper-anchor)
(define stepper-ns (namespace-anchor->empty-namespace stepper-anchor))

(struct level-info (language accept-quasiquote? abbreviate? function-output?
                             output-function? lambdas? sharing?))
(struct sdp-level-info level-info (sdp-level writing-style))

(define levels
  (hash
   "beginner"
   (level-info '(lib "htdp-beginner.ss" "lang") #f #f #f #t #f #f)
   "beginner-abbr"
   (level-info '(lib "htdp-beginner-abbr.ss" "lang") #t #t #f #t #f #f)
   "intermediate"
   (level-info '(lib "htdp-intermediate.ss" "lang") #t #t #t #t #f #f)
   "intermediate-lambda"
   (level-info '(lib "htdp-intermediate-lambda.ss" "lang") #t #t #t #f #t #f)
   "advanced"
   (level-info '(lib "htdp-advanced.ss" "lang") #t #t #t #f #t #t)
   "sdp-beginner"
   (sdp-level-info '(lib "deinprogramm/sdp/beginner.rkt") #t #t #f #f #f #f 'beginner "explicit")
   "sdp-vanilla"
   (sdp-level-info '(lib "deinprogramm/sdp/vanilla.rkt") #t #t #f #f #f #f 'vanilla "explicit")))

;; With the application's end of the output gone nobody can read another
;; event; a failed write would otherwise be raised inside the stepper
;; model's error display and leave the process hanging.
(define real-exit (exit-handler))
(define (send js)
  (with-handlers ([(lambda (e) #t) (lambda (e) (real-exit 1))])
    (emit js)))

;; A request value, with null counting as missing.
(define (setting obj key default)
  (define v (if (hash? obj) (hash-ref obj key 'null) 'null))
  (if (eq? v 'null) default v))

(define (setting-symbol obj key default)
  (define v (setting obj key default))
  (string->symbol (if (string? v) v default)))

(define (setting-boolean obj key default)
  (define v (setting obj key default))
  (if (boolean? v) v default))

;; ---------------------------------------------------------------------------
;; [SECTION] The #lang line
;; ---------------------------------------------------------------------------

(define lang-line-levels
  (hash "htdp/bsl" "beginner"
        "htdp/bsl+" "beginner-abbr"
        "htdp/isl" "intermediate"
        "htdp/isl+" "intermediate-lambda"
        "htdp/asl" "advanced"
        "deinprogramm/sdp/beginner" "sdp-beginner"
        "deinprogramm/sdp" "sdp-vanilla"
        "deinprogramm/sdp/vanilla" "sdp-vanilla"))

;; Where the first #lang of the source starts, after white space, line
;; comments and (nested) block comments; #f when something else comes first.
(define (lang-line-start source)
  (define len (string-length source))
  (define (at? i s)
    (and (<= (+ i (string-length s)) len)
         (string=? (substring source i (+ i (string-length s))) s)))
  (let loop ([i 0])
    (cond
      [(>= i len) #f]
      [(char-whitespace? (string-ref source i)) (loop (add1 i))]
      [(char=? (string-ref source i) #\;)
       (let skip ([j i])
         (cond
           [(>= j len) #f]
           [(char=? (string-ref source j) #\newline) (loop (add1 j))]
           [else (skip (add1 j))]))]
      [(at? i "#|")
       (let skip ([j (+ i 2)] [depth 1])
         (cond
           [(>= (add1 j) len) #f]
           [(at? j "#|") (skip (+ j 2) (add1 depth))]
           [(at? j "|#") (if (= depth 1) (loop (+ j 2)) (skip (+ j 2) (sub1 depth)))]
           [else (skip (add1 j) depth)]))]
      [(at? i "#lang") i]
      [else #f])))

;; The #lang name and the end of the #lang text, or #f.
(define (lang-line source)
  (define start (lang-line-start source))
  (define m (and start (regexp-match-positions #px"^#lang[ \t]+(\\S+)" source start)))
  (and m (list (substring source (caadr m) (cdadr m)) start (cdar m))))

(define (lang-line-level source)
  (define found (lang-line source))
  (and found (hash-ref lang-line-levels (car found) #f)))

;; Spaces in place of the #lang text, so every later position stays put.
(define (blank-lang-line source)
  (define found (lang-line source))
  (if found
      (let ([start (cadr found)] [end (caddr found)])
        (string-append (substring source 0 start)
                       (make-string (- end start) #\space)
                       (substring source end)))
      source))

;; ---------------------------------------------------------------------------
;; [SECTION] Rendering
;; ---------------------------------------------------------------------------

(define (reset-step-images!)
  (set! step-images (make-hasheq))
  (set! step-image-codes (make-hash)))

(define (plain-atom? v)
  (or (number? v) (symbol? v) (string? v) (boolean? v) (null? v) (char? v) (keyword? v)))

;; An image value becomes a symbol of one placeholder character; the same
;; picture within one step shares its character.
(define (image-check v)
  (define png (and (not (plain-atom? v)) (image-value->png v)))
  (cond
    [png
     (define c
       (hash-ref! step-image-codes png
                  (lambda ()
                    (define c (integer->char (+ #xF0000 (hash-count step-image-codes))))
                    (hash-set! step-images
                               (string->symbol (number->string (char->integer c)))
                               (bytes->string/latin-1 (base64-encode png #"")))
                    c)))
     (string->symbol (string c))]
    [else v]))

;; The datum of a step's syntax; highlighted subterms are recorded in the
;; table: a pair as itself, an atom behind a fresh placeholder symbol.
(define (strip-to-sexp stx highlights)
  (strip-with-highlights stx (lambda (v) (stepper-syntax-property v 'stepper-highlight)) highlights
                         (lambda (v strip) (image-check v))))

(define (render-exprs sstxs width)
  (for/list ([s sstxs])
    (define highlights (make-hasheq))
    (define datum (strip-to-sexp (if (sstx? s) (sstx-s s) s) highlights))
    (define-values (text ranges)
      (parameterize ([pretty-print-show-inexactness #t]
                     [print-boolean-long-form #t]
                     [read-case-sensitive #t])
        (pretty-with-highlights datum highlights width)))
    (hasheq 'text text 'highlights ranges)))

(define (posn->jsexpr p)
  (if (and (Posn-Info? p) (Posn-Info-posn p))
      (hasheq 'pos (adjust-pos (main-source) (Posn-Info-posn p))
              'span (or (Posn-Info-span p) 0))
      (json-null)))

;; ---------------------------------------------------------------------------
;; [SECTION] Stepping one program
;; ---------------------------------------------------------------------------

(define (stepper-require mod name)
  (parameterize ([current-namespace stepper-ns])
    (dynamic-require mod name)))

;; Installs the level's run-time printing settings and returns its value
;; renderer (value port width).
(define (configure-level! level settings)
  (define printing (setting-symbol settings 'printing_style
                                   (if (sdp-level-info? level) "write" "constructor")))
  (define fraction (setting-symbol settings 'fraction_style "repeating-decimal"))
  (define newlines? (setting-boolean settings 'insert_newlines #t))
  (cond
    [(sdp-level-info? level)
     (define rt 'deinprogramm/sdp/private/runtime)
     (define make-settings (stepper-require rt 'sdp-runtime-settings))
     ((stepper-require rt 'configure/settings)
      (make-settings printing
                     (setting-symbol settings 'writing_style (sdp-level-info-writing-style level))
                     fraction
                     (setting-boolean settings 'show_sharing #f)
                     newlines?
                     #f))
     (stepper-require rt 'sdp-render-value/format)]
    [else
     (define fields
       (list printing
             fraction
             (setting-boolean settings 'show_sharing (level-info-sharing? level))
             newlines?
             #f
             (setting-boolean settings 'true_false_empty_as_ids #f)
             (level-info-abbreviate? level)
             (level-info-function-output? level)
             (level-info-output-function? level)))
     ;; Older runtimes have no output-function flag.
     (define arity (procedure-arity sl-runtime-settings))
     (define args (if (eqv? arity 8) (reverse (cdr (reverse fields))) fields))
     (configure/settings (apply sl-runtime-settings args))
     sl-render-value/format]))

(define (fresh-namespace)
  (define ns (parameterize ([current-namespace stepper-ns]) (make-base-namespace)))
  ;; The program's test forms, pictures and structures' print conversion
  ;; must be this program's instances: a structure converted through another
  ;; instance shows its hidden field.
  (namespace-attach-module stepper-ns 'test-engine/syntax ns)
  (namespace-attach-module stepper-ns 'file/convertible ns)
  (namespace-attach-module stepper-ns 'mzlib/pconvert-prop ns)
  (parameterize ([current-namespace ns])
    (dynamic-require 'test-engine/syntax 0))
  ;; The test engine is shared by every run: tests an earlier run left
  ;; queued, as one that stopped at an error does, must not step in this one.
  (initialize-test-object!)
  ns)

(define (step-program level source src teachpacks width settings init-done! stop-at-error!)
  (define dir
    (or (and (path? src)
             (let-values ([(base name dir?) (split-path src)]) (and (path? base) base)))
        (current-directory)))
  (define ns (fresh-namespace))
  (define render (configure-level! level settings))
  (define convertible? (stepper-require 'file/convertible 'convertible?))
  (define count 0)
  (define (render-to-string v)
    (parameterize ([abbreviate-cons-as-list #t])
      (define out (open-output-string))
      (render v out 'infinity)
      (get-output-string out)))
  (define (render-to-sexp v)
    (parameterize ([abbreviate-cons-as-list #t])
      (cond
        [(procedure? v) (or (object-name v) (print-convert v))]
        [(and (not (plain-atom? v)) (convertible? v)) v]
        [else (print-convert v)])))
  (define (receive-result result)
    (match result
      [(Before-After-Result before after kind before-src after-src)
       (reset-step-images!)
       (define b (render-exprs before width))
       (define a (render-exprs after width))
       (send (hasheq 'ev "step"
                     'index count
                     'kind (format "~a" kind)
                     'images step-images
                     'before b
                     'after a
                     'before_src (posn->jsexpr before-src)
                     'after_src (posn->jsexpr after-src)))
       (set! count (add1 count))
       (when (zero? (modulo count steps-per-batch))
         (send (hasheq 'ev "paused" 'count count))
         (semaphore-wait more-sema))]
      [(Before-Error-Result before message before-src)
       (reset-step-images!)
       (define b (render-exprs before width))
       (send (hasheq 'ev "step-error"
                     'index count
                     'images step-images
                     'before b
                     'message (format "~a" message)
                     'before_src (posn->jsexpr before-src)))
       (set! count (add1 count))]
      [(Error-Result message)
       (send (hasheq 'ev "error" 'message (format "~a" message)))]
      ['finished-stepping
       (send (hasheq 'ev "finished" 'count count))]
      [_ (void)]))
  (parameterize ([current-namespace ns]
                 [current-directory dir]
                 [current-load-relative-directory dir]
                 [current-output-port (open-output-nowhere)]
                 [read-case-sensitive
                  (setting-boolean settings 'case_sensitive (not (sdp-level-info? level)))]
                 [read-accept-quasiquote (level-info-accept-quasiquote? level)]
                 [read-decimal-as-inexact #f])
    (define render-settings
      (get-render-settings render-to-string render-to-sexp #t #t (level-info-lambdas? level)))
    ;; Messages name the program as Run's do: its file, or unsaved-editor.
    (define in (open-source-port source (decode-source-images cmd-images) src))
    (port-count-lines! in)
    (define next-form
      (expand-teaching-program in read-syntax (level-info-language level) teachpacks))
    (go (lambda (init iter)
          (init)
          (init-done!)
          (error-value->string-handler
           (lambda (v len) (truncate-string (render-to-string v) len)))
          (current-print void)
          ;; An error is shown where it is raised: unwinding first would run
          ;; the program's tests (the teaching module's exit runs them),
          ;; whose steps replace the step that raised. Stepping then ends
          ;; there, as a run does.
          (call-with-exception-handler
           (lambda (e)
             (if (and (exn? e) (not (exn:break? e)))
                 (stop-at-error! e)
                 e))
           (lambda ()
             (let loop ()
               (iter (next-form) loop)))))
        void
        receive-result
        render-settings)))

;; A teachpack text is one datum, usually a (lib ...) form; anything that
;; does not read as one is passed on as a symbol of its text.
(define (read-teachpack s)
  (define v (with-handlers ([(lambda (e) #t) (lambda (e) eof)])
              (read (open-input-string s))))
  (if (eof-object? v) (string->symbol s) v))

(define (run-stepper req)
  (define raw-source (string-of-source (hash-ref req 'source #f)))
  (define level-name (let ([l (setting req 'level "beginner")]) (if (string? l) l "beginner")))
  (define module? (equal? level-name "module"))
  (define effective-name (if module? (lang-line-level raw-source) level-name))
  (define source (if module? (blank-lang-line raw-source) raw-source))
  (define level (and effective-name (hash-ref levels effective-name #f)))
  (define settings (let ([s (setting req 'settings #f)]) (if (hash? s) s (hasheq))))
  (define width (let ([w (setting req 'width 72)]) (if (exact-positive-integer? w) w 72)))
  (define src (make-source-name (hash-ref req 'path #f)))
  (define teachpacks
    (let ([t (setting req 'teachpacks '())])
      (if (list? t) (map read-teachpack (filter string? t)) '())))
  (set! cmd-images (setting req 'images (hasheq)))
  (cond
    [(not level)
     (send (hasheq 'ev "error"
                   'message (if module?
                                "The stepper only works with the teaching languages (How to Design Programs and DeinProgramm)."
                                (format "The stepper does not support the language level ~s." level-name))))
     (send (hasheq 'ev "finished" 'count 0))]
    [else
     (define cust (make-custodian))
     (define init-done? #f)
     ;; Before the model's init, nothing reports errors but this; afterwards
     ;; the model's own error display turns an error into a "step-error"
     ;; (with the step that raised) or an "error".
     (define (report-raise! e)
       (define reported?
         (and init-done?
              (exn? e)
              (with-handlers ([(lambda (x) #t) (lambda (x) #f)])
                ((error-display-handler) (exn-message e) e)
                #t)))
       (unless reported?
         (send (hasheq 'ev "error" 'message (exn->message e))))
       (send (hasheq 'ev "finished" 'count 0)))
     ;; Killing the stepping thread skips the dynamic-wind exits that
     ;; unwinding would run.
     (define (stop-at-error! e)
       (report-raise! e)
       (kill-thread (current-thread)))
     (define t
       (parameterize ([current-custodian cust]
                      [main-source src]
                      [source-offset 0]
                      [source-line-offset 0])
         (thread
          (lambda ()
            (with-handlers ([(lambda (e) #t) report-raise!])
              (step-program level source src teachpacks width settings
                            (lambda () (set! init-done? #t))
                            stop-at-error!))))))
     (thread-wait t)
     (custodian-shutdown-all cust)]))

;; ---------------------------------------------------------------------------
;; [SECTION] Requests
;; ---------------------------------------------------------------------------

(define (reader-loop in)
  (let loop ()
    (define req (read-command in))
    (cond
      ;; The IDE is gone or done: end now, even in the middle of a stepping.
      [(eof-object? req) (real-exit 0)]
      [else
       (case (hash-ref req 'cmd #f)
         [("step") (async-channel-put commands req)]
         [("more") (semaphore-post more-sema)]
         [else (void)])
       (loop)])))

(define (main)
  (define in (current-input-port))
  (thread (lambda () (reader-loop in)))
  (let loop ()
    (define req (async-channel-get commands))
    (unless (eof-object? req)
      (run-stepper req)
      (loop)))
  (exit 0))

(module+ main
  (main))
