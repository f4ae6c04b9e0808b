#lang racket/base
;; The profiler: samples the program's evaluation every millisecond and
;; sends the call graph as one "profile" event. The library is looked up at
;; run time, so other runs never load it.
(require racket/string
         "common.rkt"
         "runner-base.rkt"
         "runner-output.rkt")

(provide profile-thunk*
         instantiate-imports!)

(define runner-dir-text (path->string (simplify-path* runner-dir)))

(define (runner-location? src)
  (and (srcloc? src)
       (path? (srcloc-source src))
       (string-prefix? (path->string (simplify-path* (srcloc-source src))) runner-dir-text)))

(define (profile-thunk* thunk)
  (define profile-thunk (rt-require 'profile 'profile-thunk))
  ;; The library reports a failure of the thunk on stderr and swallows it;
  ;; the failure belongs to the run, so it is carried past the profiler.
  (define raised #f)
  (profile-thunk (lambda ()
                   (with-handlers ([(lambda (e) #t) (lambda (e) (set! raised (box e)))])
                     (thunk)))
                 #:delay 0.001
                 #:render (lambda (profile order) (emit-profile! profile)))
  (when raised (raise (unbox raised))))

(define (emit-profile! profile)
  (define (get name) (rt-require 'profile/structs name))
  (define node-id (get 'node-id))
  (define node-src (get 'node-src))
  (define node-self (get 'node-self))
  (define node-total (get 'node-total))
  (define node-callers (get 'node-callers))
  (define node-callees (get 'node-callees))
  (define edge-caller (get 'edge-caller))
  (define edge-callee (get 'edge-callee))
  (define kept
    (for/list ([n ((get 'profile-nodes) profile)] #:unless (runner-location? (node-src n))) n))
  (define index (for/hasheq ([n kept] [i (in-naturals)]) (values n i)))
  (define (indices edges end)
    (for*/list ([e edges] [i (in-value (hash-ref index (end e) #f))] #:when i) i))
  (emit* (hasheq 'ev "profile"
                 'total_ms (exact->inexact ((get 'profile-total-time) profile))
                 'nodes
                 (for/list ([n kept])
                   (hasheq 'name (let ([id (node-id n)]) (if id (format "~a" id) "???"))
                           'srcloc (let ([s (node-src n)]) (if (srcloc? s) (srcloc->jsexpr s) 'null))
                           'self_ms (exact->inexact (node-self n))
                           'total_ms (exact->inexact (node-total n))
                           'callers (indices (node-callers n) edge-caller)
                           'callees (indices (node-callees n) edge-callee))))))

;; The profile is of the program's own evaluation: the modules it imports
;; (its language first) are instantiated before the profiler starts. What
;; an import raises, a break included, is the load's failure: a module whose
;; instantiation failed counts as done, so the program would otherwise run
;; on over the half-loaded import with nothing reported.
(define (instantiate-imports! mp)
  (for* ([phase+mods (module->imports mp)]
         #:when (eqv? (car phase+mods) 0)
         [mpi (cdr phase+mods)])
    ;; Resolved, so that primitive modules ('#%kernel) are named as
    ;; declared. The program's own submodules resolve under the name it was
    ;; compiled with, not the one it is declared under; they are part of the
    ;; program and load inside the profile.
    (define import (module-path-index-resolve mpi))
    (when (module-declared? import #f)
      (dynamic-require import #f))))
