#lang racket/base
;; Error reports: anything the program raises becomes one "error" event with
;; its kind, its source locations and the program's own stack frames.
(require "common.rkt"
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

(define (context-frame? entry)
  (and (pair? entry) (srcloc? (cdr entry)) (not (internal? (srcloc-source (cdr entry))))))

(define (context-frame->jsexpr entry)
  (hash-set (srcloc->jsexpr (cdr entry)) 'name (if (car entry) (format "~a" (car entry)) 'null)))

;; The program's stack of an exception, bounded (`fold-stack`): errortrace's
;; marks when the run has them, else Racket's own stack trace. Gives the
;; frames, innermost first, the frames counted past them and whether the
;; stack goes on past the walk.
(define (exn-stack-report e)
  (define marks (exn-continuation-marks e))
  (define key (errortrace-mark-key))
  (define (folded next keep? ->jsexpr)
    (define-values (kept omitted more?) (fold-stack next #:keep? keep?))
    (values (for/list ([k kept])
              (define js (->jsexpr (car k)))
              (if (zero? (cdr k)) js (hash-set js 'repeats (cdr k))))
            omitted more?))
  (define-values (traced t-omitted t-more?)
    (if (and key (continuation-mark-set? marks))
        (folded (mark-walker marks key) errortrace-frame? errortrace-frame->jsexpr)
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
  (define key (errortrace-mark-key))
  (define (first-kept next keep?)
    (let loop ()
      (define f (next))
      (cond [(not f) #f] [(keep? f) f] [else (loop)])))
  (or (and key (continuation-mark-set? marks)
           (let ([m (first-kept (mark-walker marks key) errortrace-frame?)])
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
