#lang racket/base
;; What every part of the runner shares: the runner's own namespace, where
;; its tooling is loaded, the folders whose code is not the user's, and the
;; queue that hands requests from the reader thread to the program's thread.
(require racket/string
         setup/dirs
         "common.rkt")

(provide runner-ns
         rt-require
         runner-dir
         internal?
         setting
         list-of
         make-queue
         queue-put!
         queue-get
         queue-ready-evt)

;; An unbounded queue (racket/async-channel would bring in the contract
;; system).
(struct queue (lock items ready))
(define (make-queue) (queue (make-semaphore 1) (box '()) (make-semaphore 0)))
(define (queue-put! q v)
  (call-with-semaphore (queue-lock q)
                       (lambda () (set-box! (queue-items q) (append (unbox (queue-items q)) (list v)))))
  (semaphore-post (queue-ready q)))
(define (queue-get q)
  (semaphore-wait (queue-ready q))
  (call-with-semaphore (queue-lock q)
                       (lambda ()
                         (define items (unbox (queue-items q)))
                         (set-box! (queue-items q) (cdr items))
                         (car items))))
;; Ready while the queue holds an item; taking it is still `queue-get`'s.
(define (queue-ready-evt q) (semaphore-peek-evt (queue-ready q)))

(define-namespace-anchor runner-anchor)
(define runner-ns (namespace-anchor->empty-namespace runner-anchor))

(define (rt-require mod name [fail #f])
  (parameterize ([current-namespace runner-ns])
    (if fail (dynamic-require mod name fail) (dynamic-require mod name))))

;; The runner's own folder: its modules all sit here.
(define runner-dir
  (let-values ([(base name dir?) (split-path (variable-reference->module-source
                                                (#%variable-reference)))])
    (if (path? base) base (current-directory))))

(define internal-roots
  (for*/list ([p (append (list runner-dir
                               (find-collects-dir)
                               (find-pkgs-dir)
                               (find-user-pkgs-dir)
                               (find-system-path 'collects-dir))
                         (get-collects-search-dirs))]
              #:when (path? p))
    (path->string (simplify-path* p))))

;; Code of the runner or of Racket's collections, never the user's.
(define (internal? src)
  (and (path? src)
       (let ([s (path->string src)])
         (for/or ([root internal-roots]) (string-prefix? s root)))))

(define (setting obj key default)
  (define v (if (hash? obj) (hash-ref obj key 'null) 'null))
  (if (eq? v 'null) default v))

;; The items of `v` that pass `pred`; none when `v` is not a list.
(define (list-of pred v) (if (list? v) (filter pred v) '()))
