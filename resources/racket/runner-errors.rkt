#lang racket/base
;; Error reports: anything the program raises becomes one "error" event with
;; its kind, its source locations and the program's own stack frames.
(require "common.rkt"
         (only-in "visualize.rkt" viz-place-key)
         (only-in "runner-debugger.rkt" debug-mark-key debug-mark->place)
         "runner-base.rkt"
         "runner-output.rkt"
         "runner-errortrace.rkt"
         "runner-memory.rkt")

(provide report-error!
         exn-stack
         exn-first-place
         set-error-message-rewriter!)

;; The teaching languages' test engine rewrites their error messages; #f
;; until a program brings it.
(define rewrite-error-message #f)
(define (set-error-message-rewriter! f) (set! rewrite-error-message f))

(define (exn-kind e)
  (cond
    [(exn:fail:read? e) "read"]
    [(exn:fail:syntax? e) "syntax"]
    [(exn:break? e) "break"]
    [else "runtime"]))

(define (frame-location src line col pos span)
  (srcloc->jsexpr (srcloc src line col pos span)))

(define (errortrace-frame? m)
  (and (list? m) (= (length m) 6) (not (internal? (list-ref m 1)))))

(define (errortrace-frame->jsexpr m)
  (define datum (let ([d (list-ref m 0)]) (if (syntax? d) (syntax->datum d) d)))
  (hash-set (frame-location (list-ref m 1) (list-ref m 2) (list-ref m 3) (list-ref m 4) (list-ref m 5))
            'name (truncate-string (format "~s" datum) 80)))

;; The marks that name the program's own places where it raised, as a `next`
;; over them in errortrace's form: errortrace's when the run has them, else
;; the visualizer's (the same form) or the debugger's; #f for none. The
;; debugger's stop at the debugged code: a raise in a library is placed by
;; Racket's own trace, which names the library there.
(define (place-walker marks)
  (and (continuation-mark-set? marks)
       (for/first ([k (in-list (list (cons (errortrace-mark-key) #f)
                                     (cons viz-place-key #f)
                                     (cons (debug-mark-key) debug-mark->place)))]
                   #:when (and (car k) (continuation-mark-set-first marks (car k))
                               (not (and (cdr k) (raised-in-library? marks)))))
         (define next (mark-walker marks (car k)))
         (define ->place (cdr k))
         (if ->place
             (lambda () (let ([m (next)]) (and m (->place m))))
             next))))

(define (context-frame? entry)
  (and (pair? entry) (srcloc? (cdr entry)) (not (internal? (srcloc-source (cdr entry))))))

;; Whether Racket's own trace puts the raise in a file other than the run's.
(define (raised-in-library? marks)
  (define entry (first-kept (list-walker (continuation-mark-set->context marks)) context-frame?))
  (and entry (not (same-source? (srcloc-source (cdr entry)) (main-source)))))

(define (first-kept next keep?)
  (let loop ()
    (define f (next))
    (cond [(not f) #f] [(keep? f) f] [else (loop)])))

(define (context-frame->jsexpr entry)
  (hash-set (srcloc->jsexpr (cdr entry)) 'name (if (car entry) (format "~a" (car entry)) 'null)))

;; The program's stack of an exception, bounded (`fold-stack`): the marks of
;; its places when the run has them, else Racket's own stack trace. Gives
;; the frames, innermost first, the frames counted past them and whether the
;; stack goes on past the walk.
(define (exn-stack-report e)
  (define marks (exn-continuation-marks e))
  (define places (place-walker marks))
  (define (folded next keep? ->jsexpr)
    (define-values (kept omitted more?) (fold-stack next #:keep? keep?))
    (values (for/list ([k kept])
              (define js (->jsexpr (car k)))
              (if (zero? (cdr k)) js (hash-set js 'repeats (cdr k))))
            omitted more?))
  (define-values (traced t-omitted t-more?)
    (if places
        (folded places errortrace-frame? errortrace-frame->jsexpr)
        (values '() 0 #f)))
  (cond
    [(pair? traced) (values traced t-omitted t-more?)]
    [(continuation-mark-set? marks)
     ;; Racket keeps its own trace to some tens of thousands of entries.
     (folded (list-walker (continuation-mark-set->context marks)) context-frame? context-frame->jsexpr)]
    [else (values '() 0 #f)]))

;; A frame's place alone, as a source location.
(define (frame-place frame) (hash-remove (hash-remove frame 'name) 'repeats))

(define (exn-stack e)
  (define-values (frames omitted more?) (exn-stack-report e))
  frames)

;; The innermost frame of the program's own code, as a source location (it
;; may be a check typed at the prompt); #f when the program has none.
(define (exn-first-place e)
  (define marks (exn-continuation-marks e))
  (define places (place-walker marks))
  (or (and places
           (let ([m (first-kept places errortrace-frame?)])
             (and m (apply srcloc (cdr m)))))
      (and (continuation-mark-set? marks)
           (let ([entry (first-kept (list-walker (continuation-mark-set->context marks)) context-frame?)])
             (and entry (cdr entry))))))

;; An error message always reaches the IDE: one longer than this (a program
;; may put a whole data structure into it) is cut.
(define error-message-cap 1000000)

(define (report-error! e)
  (cond
    [(not (exn? e))
     (emit* (hasheq 'ev "error"
                    'message (string-append "uncaught exception: " (format "~e" e))
                    'kind "runtime" 'srclocs '() 'stack '()))]
    [else
     (define message
       (cond
         [(out-of-memory-message e)]
         [rewrite-error-message
          (with-handlers ([(lambda (x) #t) (lambda (x) (exn-message e))])
            (rewrite-error-message e))]
         [else (exn-message e)]))
     (define kind (exn-kind e))
     (define-values (stack omitted more?)
       (if (member kind '("read" "syntax")) (values '() 0 #f) (exn-stack-report e)))
     (define own
       (if (exn:srclocs? e)
           (for/list ([s ((exn:srclocs-accessor e) e)] [i (in-range stack-frame-cap)] #:when (srcloc? s))
             (srcloc->jsexpr s))
           '()))
     (define srclocs
       (cond
         [(pair? own) own]
         [(pair? stack) (list (frame-place (car stack)))]
         [else '()]))
     (define report
       (hasheq 'ev "error" 'message (truncate-string (format "~a" message) error-message-cap) 'kind kind
               'srclocs srclocs 'stack stack))
     (emit* (let* ([r (if (zero? omitted) report (hash-set report 'stack_omitted omitted))]
                   [r (if more? (hash-set r 'stack_truncated #t) r)])
              r))]))
