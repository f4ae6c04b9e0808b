#lang racket/base
;; The memory monitor: reports the program's memory and pauses the program
;; when it passes its limit, until "memory-continue". It runs on the
;; runner's own custodian, so it goes on reporting while the program's
;; threads are paused for the limit.
(require "runner-output.rkt")

(provide start-memory-monitor!
         memory-continue!
         out-of-memory-message
         memory-stop-message)

(define main-custodian (current-custodian))
(define memory-limit #f)      ; bytes, or #f
(define memory-baseline 0)
(define memory-cust #f)
(define memory-paused '())
(define mib 1048576)

(define (limit-bytes limit-mb) (and (exact-positive-integer? limit-mb) (* limit-mb mib)))

(define (program-memory) (max 0 (- (current-memory-use) memory-baseline)))
(define (program-megabytes) (quotient (program-memory) mib))

(define (custodian-threads cust)
  (for/fold ([acc '()]) ([v (custodian-managed-list cust main-custodian)])
    (cond
      [(thread? v) (cons v acc)]
      [(custodian? v) (append (custodian-threads v) acc)]
      [else acc])))

(define (pause-for-memory!)
  (define running (filter thread-running? (custodian-threads memory-cust)))
  (for-each thread-suspend running)
  (cond
    [(runner-locks-free?)
     (set! memory-paused running)
     (emit* (hasheq 'ev "memory-limit"
                    'mb (program-megabytes)
                    'limit (quotient memory-limit mib)))]
    [else
     ;; Let the holder finish; the next tick tries again.
     (for-each thread-resume running)]))

;; The monitor cannot interrupt one allocation: (make-bytes 2000000000) runs
;; to its end between two ticks. So the program's custodian also gets
;; Racket's own limit, at a ceiling above the setting: an allocation that
;; would pass it at once is refused (exn:fail:out-of-memory in the program),
;; and a program that grows past it between ticks is shut down. Two Keep
;; Goings (twice the limit each) fit below it; the monitor's pause stays the
;; way a program meets its limit. `memory-over` is shut down by the same
;; limit and tells that stop apart from a program ending its own custodian.
(define memory-ceiling #f)    ; bytes, or #f
(define memory-over #f)

(define (ceiling-bytes limit-mb) (* (+ (* 4 limit-mb) 256) mib))

;; The error text for what the program raised when it ran out of memory, or
;; #f to report it as it is.
(define (out-of-memory-message e)
  (and memory-ceiling
       (exn:fail:out-of-memory? e)
       (format "out of memory: one allocation would have taken the program past its memory limit (~a MB)"
               (quotient (or memory-limit memory-ceiling) mib))))

;; Why the program's thread ended, when the ceiling stopped it; else #f.
(define (memory-stop-message)
  (and memory-over
       (custodian-shut-down? memory-over)
       (format "The program was stopped: it passed ~a MB, the most a run with its memory limit may take."
               (quotient memory-ceiling mib))))

(define (start-memory-monitor! cust limit-mb)
  (set! memory-cust cust)
  (set! memory-limit (limit-bytes limit-mb))
  (set! memory-baseline (current-memory-use))
  (when (and memory-limit (custodian-memory-accounting-available?))
    (set! memory-ceiling (ceiling-bytes limit-mb))
    (set! memory-over (make-custodian main-custodian))
    (custodian-limit-memory cust memory-ceiling cust)
    (custodian-limit-memory cust memory-ceiling memory-over))
  (parameterize ([current-custodian main-custodian])
    (thread
     (lambda ()
       (let loop ([last-mb #f] [last-time 0.0])
         (sleep 0.025)
         (cond
           [(and memory-limit
                 (null? memory-paused)
                 (> (program-memory) memory-limit)
                 (begin (collect-garbage) (> (program-memory) memory-limit)))
            (pause-for-memory!)
            (loop last-mb last-time)]
           [else
            (define now (current-inexact-milliseconds))
            (cond
              ;; At most one report a second: each one redraws the window.
              [(and (not (eqv? (program-megabytes) last-mb)) (or (not last-mb) (> (- now last-time) 1000)))
               ;; Young garbage (the monitor's own and the runner's) moves the
               ;; figure by a megabyte and back while the program does
               ;; nothing: a change counts when it outlives a minor
               ;; collection, tried at most once a second.
               (collect-garbage 'minor)
               (define mb (program-megabytes))
               (unless (eqv? mb last-mb) (emit* (hasheq 'ev "memory" 'mb mb)))
               (loop mb now)]
              [else (loop last-mb last-time)])]))))))

(define (memory-continue! limit-mb)
  (set! memory-limit (limit-bytes limit-mb))
  (define paused memory-paused)
  (for-each thread-resume paused)
  (set! memory-paused '()))
