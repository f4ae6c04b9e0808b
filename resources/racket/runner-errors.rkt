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
         exn-frames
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

;; The program's own frames of the exception, innermost first, each as its
;; location and its frame for the wire: errortrace's marks when there are
;; any, else Racket's stack trace.
(define (exn-frames e)
  (define marks (exn-continuation-marks e))
  (define key (errortrace-mark-key))
  (define traced
    (if (and key (continuation-mark-set? marks))
        (for/list ([m (continuation-mark-set->list marks key)]
                   #:when (and (list? m) (= (length m) 6) (not (internal? (list-ref m 1)))))
          (define datum (let ([d (list-ref m 0)]) (if (syntax? d) (syntax->datum d) d)))
          (define loc (apply srcloc (cdr m)))
          (cons loc (hash-set (srcloc->jsexpr loc) 'name (truncate-string (format "~s" datum) 80))))
        '()))
  (cond
    [(pair? traced) traced]
    [(continuation-mark-set? marks)
     (for/list ([entry (continuation-mark-set->context marks)]
                #:when (and (srcloc? (cdr entry)) (not (internal? (srcloc-source (cdr entry))))))
       (cons (cdr entry)
             (hash-set (srcloc->jsexpr (cdr entry))
                       'name (if (car entry) (format "~a" (car entry)) 'null))))]
    [else '()]))

(define (exn-stack e) (map cdr (exn-frames e)))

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
     (define stack (if (member kind '("read" "syntax")) '() (exn-stack e)))
     (define own
       (if (exn:srclocs? e)
           (for/list ([s ((exn:srclocs-accessor e) e)] #:when (srcloc? s)) (srcloc->jsexpr s))
           '()))
     (define srclocs
       (cond
         [(pair? own) own]
         [(pair? stack) (list (hash-remove (car stack) 'name))]
         [else '()]))
     (emit* (hasheq 'ev "error" 'message (format "~a" message) 'kind kind
                    'srclocs srclocs 'stack stack))]))
