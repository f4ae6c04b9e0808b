#lang racket/base
;; The language server: answers requests about programs, one reply line per
;; request id. This version knows no command yet, so every request gets the
;; unknown-command error reply; cancels of requests it never ran are ignored.
(require "common.rkt")

;; Command name -> handler taking the request hash and giving the result.
(define handlers (hash))

(define (reply! id ok? payload)
  (emit (if ok?
            (hasheq 'id id 'ok #t 'result payload)
            (hasheq 'id id 'ok #f 'error payload))))

(define (handle! req)
  (define id (hash-ref req 'id #f))
  (define cmd (hash-ref req 'cmd #f))
  (cond
    [(equal? cmd "cancel") (void)]
    [(not id) (void)]
    [else
     (define handler (hash-ref handlers cmd #f))
     (with-handlers ([(lambda (e) #t) (lambda (e) (reply! id #f (exn->message e)))])
       (if handler
           (reply! id #t (handler req))
           (error 'server "unknown command: ~a" cmd)))]))

(define (main)
  (define in (current-input-port))
  (let loop ()
    (define req (read-command in))
    (unless (eof-object? req)
      (handle! req)
      (loop)))
  (exit 0))

(module+ main
  (main))
