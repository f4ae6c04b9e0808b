#lang racket/base
;; The algebraic stepper: steps a teaching-language program and streams its
;; steps. This version has no teaching levels yet, so a step request is
;; answered as for a level it does not support: an error, then finished 0.
(require "common.rkt")

;; Level name -> stepping procedure; empty until the levels are added.
(define levels (hash))

(define more-sema (make-semaphore 0))

(define (run-stepper req)
  (define level (let ([l (hash-ref req 'level "beginner")]) (if (string? l) l "beginner")))
  (define run (hash-ref levels level #f))
  (cond
    [run (run req)]
    [else
     (emit (hasheq 'ev "error"
                   'message (if (equal? level "module")
                                "The stepper only works with the teaching languages (How to Design Programs and DeinProgramm)."
                                (format "The stepper does not support the language level ~s." level))))
     (emit (hasheq 'ev "finished" 'count 0))]))

(define (main)
  (define in (current-input-port))
  (let loop ()
    (define req (read-command in))
    (unless (eof-object? req)
      (case (hash-ref req 'cmd #f)
        [("step") (run-stepper req)]
        [("more") (semaphore-post more-sema)]
        [else (void)])
      (loop)))
  (exit 0))

(module+ main
  (main))
