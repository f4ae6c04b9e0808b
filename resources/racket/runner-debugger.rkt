#lang racket/base
;; The debugger: a debug run's code is annotated for single stepping; the
;; program stops at breakpoints and steps, sends "paused" with its locals and
;; stack, and waits for the IDE's next action.
;;
;; [SECTION] The run's programs and breakpoints
;; [SECTION] Stepping and pausing
;; [SECTION] Annotation and loading
(require racket/pretty
         racket/string
         syntax/modread
         "common.rkt"
         "runner-base.rkt"
         "runner-output.rkt")

(provide configure-debugger!
         set-breakpoints!
         debug-command!
         load-debugger!
         debug-annotate
         debug-mark-key
         debug-mark->place
         make-debug-loader)

;; ---------------------------------------------------------------------------
;; [SECTION] The run's programs and breakpoints
;; ---------------------------------------------------------------------------
;; The reader thread replaces the breakpoint tables and the mode while the
;; program's threads read them at every step; each is one variable holding an
;; immutable value, so a step sees either the old or the new state.

;; The main program: its text (header included), source name and header
;; length.
(define program-source "")
(define run-source 'unsaved-editor)
(define run-offset 0)
;; Other open files the program may require, loaded from their editor text:
;; simplified path -> (text . header length).
(define debug-modules (make-hash))
(define debug-actions (make-queue))

(define debug-mode 'run)
(define breakpoints (hash))             ; (source key . Racket position) -> #t
(define requested-breakpoints (hash))   ; source key -> visible positions
(define break-positions (hash))         ; source key -> ascending stopping positions
(define top-level-vars '())             ; newest first: (identifier . reader)

(define debug-key* #f)
(define mark-source* #f)
(define mark-bindings* #f)
(define mark-binding-binding* #f)
(define mark-binding-value* #f)

(define (source-key src)
  (if (path? src) (simplify-path* src) src))

(define (load-debugger!)
  (define (get name) (rt-require 'gui-debugger/marks name))
  (set! debug-key* (get 'debug-key))
  (set! mark-source* (get 'mark-source))
  (set! mark-bindings* (get 'mark-bindings))
  (set! mark-binding-binding* (get 'mark-binding-binding))
  (set! mark-binding-value* (get 'mark-binding-value))
  (rt-require 'gui-debugger/annotator 'annotate-for-single-stepping)
  ;; Annotated code refers to the marks module; the program must share the
  ;; runner's instance, or its marks carry a key the runner never sees.
  (namespace-attach-module runner-ns 'gui-debugger/marks (current-namespace)))

;; The debugger's marks name the debugged code's places; an error raised
;; there is reported at them, read in errortrace's form (the expression,
;; source, line, column, position, span). #f before the debugger loaded.
(define (debug-mark-key) debug-key*)
(define (debug-mark->place m)
  (define stx (mark-source* m))
  (list (syntax->datum stx) (syntax-source stx) (syntax-line stx) (syntax-column stx)
        (syntax-position stx) (syntax-span stx)))

(define (header-length key)
  (cond
    [(equal? key (source-key run-source)) run-offset]
    [(hash-ref debug-modules key #f) => cdr]
    [else 0]))

(define (snap-breakpoint key pos)
  (define raw (+ pos 1 (header-length key)))
  (or (for/first ([p (hash-ref break-positions key '())] #:when (>= p raw)) p)
      raw))

(define (apply-breakpoints! key)
  (define others (for/hash ([(k v) breakpoints] #:unless (equal? (car k) key)) (values k v)))
  (set! breakpoints
        (for/fold ([h others]) ([pos (hash-ref requested-breakpoints key '())])
          (hash-set h (cons key (snap-breakpoint key pos)) #t))))

(define (set-breakpoints! positions path)
  (define key (if path (simplify-path* (string->path path)) (source-key run-source)))
  (set! requested-breakpoints (hash-set requested-breakpoints key positions))
  (apply-breakpoints! key))

;; Takes the run's program with its requested breakpoint positions, and the
;; other open files of a debug run (`modules`: the run request's
;; debug_modules) with theirs.
(define (configure-debugger! source src offset positions modules)
  (set! program-source source)
  (set! run-source src)
  (set! run-offset offset)
  (hash-clear! debug-modules)
  (for ([m modules])
    (define p (hash-ref m 'path #f))
    (when (and (string? p) (not (string=? p "")))
      (define text (string-of-source (hash-ref m 'source #f)))
      (define o (let ([o (hash-ref m 'offset 0)])
                  (if (exact-nonnegative-integer? o) (min o (string-length text)) 0)))
      (define key (simplify-path* (string->path p)))
      (hash-set! debug-modules key (cons text o))
      (set-module-offset! key o (for/sum ([c (in-string text 0 o)]) (if (char=? c #\newline) 1 0)))
      (set-breakpoints! (list-of exact-nonnegative-integer? (hash-ref m 'breakpoints '())) p)))
  (set-breakpoints! positions #f))

;; ---------------------------------------------------------------------------
;; [SECTION] Stepping and pausing
;; ---------------------------------------------------------------------------

(define (debug-command! action)
  (if (equal? action "pause")
      (set! debug-mode 'pause)
      (queue-put! debug-actions action)))

(define (mode-matches? depth)
  (define m debug-mode)
  (cond
    [(memq m '(step-into pause)) #t]
    [(and (pair? m) (eq? (car m) 'over)) (<= depth (cdr m))]
    [(and (pair? m) (eq? (car m) 'out)) (< depth (cdr m))]
    [else #f]))

(define (syntax-range stx)
  (define pos (syntax-position stx))
  (define span (syntax-span stx))
  (and pos span (cons (sub1 pos) (+ (sub1 pos) span))))

(define (in-main-text? stx)
  (define r (syntax-range stx))
  (and r
       (same-source? (syntax-source stx) (main-source))
       (<= 0 (car r))
       (<= (cdr r) (string-length program-source))
       r))

(define (user-code? stx)
  (and (syntax? stx)
       (syntax-range stx)
       (or (in-main-text? stx)
           (let ([src (syntax-source stx)])
             (and (path? src) (hash-ref debug-modules (simplify-path* src) #f) #t)))))

(define (user-written? id)
  (and (user-code? id)
       (let ([r (in-main-text? id)])
         (or (not r)
             (string=? (substring program-source (car r) (cdr r))
                       (symbol->string (syntax-e id)))))))

(define (syntax->label stx)
  (define r (in-main-text? stx))
  (define text
    (if r
        (substring program-source (car r) (cdr r))
        (format "~s" (syntax->datum stx))))
  (truncate-string (regexp-replace* #px"\\s+" text " ") 60))

(define (value->short-string v)
  (with-handlers ([(lambda (e) #t) (lambda (e) "#<unprintable>")])
    (define o (open-output-string))
    (parameterize ([print-graph #f] [pretty-print-columns 'infinity])
      (print v o))
    (truncate-string (get-output-string o) 300)))

(define (pause! marks vals)
  (define top (car marks))
  (define locals
    (append
     (for/list ([b (mark-bindings* top)])
       (hasheq 'name (format "~a" (syntax-e (mark-binding-binding* b)))
               'value (value->short-string (mark-binding-value* b))))
     (for/list ([v (reverse top-level-vars)])
       (hasheq 'name (format "~a" (syntax-e (car v)))
               'value (with-handlers ([(lambda (e) #t) (lambda (e) "#<undefined>")])
                        (value->short-string ((cdr v))))))))
  ;; Bounded as an error's stack is: a pause deep in a recursion has a
  ;; frame per level.
  (define-values (kept omitted more?)
    (fold-stack (list-walker (cons top (filter (lambda (m) (user-code? (mark-source* m))) (cdr marks))))
                #:same? (lambda (a b) (eq? (mark-source* a) (mark-source* b)))))
  (define stack
    (for/list ([k kept])
      (define stx (mark-source* (car k)))
      (define frame (hasheq 'name (syntax->label stx) 'srcloc (syntax->srcloc-jsexpr stx)))
      (if (zero? (cdr k)) frame (hash-set frame 'repeats (cdr k)))))
  (define report
    (hasheq 'ev "paused"
            'srcloc (syntax->srcloc-jsexpr (mark-source* top))
            'locals locals
            'stack stack
            'result (if vals
                        (string-join (map value->short-string vals) " ")
                        'null)))
  ;; The frames left out are counted as an error's are.
  (emit* (let* ([r (if (zero? omitted) report (hash-set report 'stack_omitted omitted))]
                [r (if more? (hash-set r 'stack_truncated #t) r)])
           r))
  ;; Only an action ends the pause; a break sent meanwhile is raised once the
  ;; program goes on, after "resumed".
  (define action (parameterize-break #f (queue-get debug-actions)))
  (define depth (length marks))
  (set! debug-mode
        (cond
          [(equal? action "step-into") 'step-into]
          [(equal? action "step-over") (cons 'over depth)]
          [(equal? action "step-out") (cons 'out depth)]
          [else 'run]))
  (emit* (hasheq 'ev "resumed")))

;; ---------------------------------------------------------------------------
;; [SECTION] Annotation and loading
;; ---------------------------------------------------------------------------

(define (debug-annotate stx source-name)
  (if debug-key*
      (debug-annotate* stx source-name)
      stx))  ; the debugger failed to load: the run goes on without it

(define (debug-annotate* stx source-name)
  (define annotate (rt-require 'gui-debugger/annotator 'annotate-for-single-stepping))
  (define key (source-key source-name))
  (define (break? src)
    (define k (source-key src))
    (lambda (pos)
      (or (not (eq? debug-mode 'run))
          (hash-ref breakpoints (cons k pos) #f))))
  (define (marks-of top ccm)
    (cons top (continuation-mark-set->list ccm debug-key*)))
  (define (at-breakpoint? stx)
    (and (syntax-position stx)
         (hash-ref breakpoints (cons (source-key (syntax-source stx)) (syntax-position stx)) #f)))
  (define (before top ccm)
    (define marks (marks-of top ccm))
    (when (or (at-breakpoint? (mark-source* top)) (mode-matches? (length marks)))
      (pause! marks #f))
    #f)
  (define (after top ccm . vals)
    (define marks (marks-of top ccm))
    (when (mode-matches? (length marks))
      (pause! marks vals))
    (apply values vals))
  (define (record-top-level! module-name id reader)
    (when (user-written? id)
      (set! top-level-vars (cons (cons id reader) top-level-vars))))
  (define-values (annotated positions)
    (annotate stx break? before after void record-top-level! source-name))
  (set! break-positions (hash-set break-positions key (sort positions <)))
  (apply-breakpoints! key)
  annotated)

;; Loads another open file from its editor text, annotated, when the program
;; requires it; every other load goes to the handler it wraps.
(define (make-debug-loader orig-load)
  (lambda (path expected)
    (define key (and (path? path) (simplify-path* path)))
    (define entry (and key (hash-ref debug-modules key #f)))
    (cond
      [(or (not entry)
           (not expected)
           (and (pair? expected)
                (or (not (car expected)) (module-declared? path #f))))
       (orig-load path expected)]
      [else
       (define in (open-input-string (car entry)))
       (port-count-lines! in)
       (define stx
         (with-module-reading-parameterization
           (lambda ()
             (parameterize ([read-accept-reader #t]
                            [read-accept-lang #t]
                            [read-accept-compiled #f])
               (read-syntax path in)))))
       (define name (if (pair? expected) (car expected) expected))
       (define checked (or (check-module-form stx name (path->string path)) stx))
       (define dir (let-values ([(base n d?) (split-path path)]) (if (path? base) base (current-directory))))
       (parameterize ([current-load-relative-directory dir])
         (eval (debug-annotate (expand checked) path)))])))
