#lang racket/base
;; The memory monitor: reports the program's memory and pauses the program
;; when it passes its limit, until "memory-continue". It runs on the
;; runner's own custodian, so it goes on reporting while the program's
;; threads are paused for the limit. It looks while the program's code runs
;; (the run, an evaluation, a GUI callback, threads the program left
;; running); at the resting prompt, once its figure is sent, it sleeps until
;; the next evaluation, so that an idle runner costs nothing.
(require "runner-output.rkt")

(provide start-memory-monitor!
         memory-continue!
         memory-break!
         memory-rearm!
         memory-watch!
         memory-rest!
         out-of-memory-message
         memory-stop-message)

(define main-custodian (current-custodian))
(define memory-limit #f)      ; bytes, or #f
(define memory-baseline 0)
(define memory-cust #f)
(define memory-paused '())
;; After a Break the program unwinds and reports it, still holding what took
;; it past the limit: it is not paused for that, but the limit holds all the
;; same. Until the program is ready again it is paused only past
;; `break-threshold`, a little above its memory at the Break: a program that
;; catches the break and goes on growing passes it. `breaks` counts the
;; Breaks, so that a pause decided before one is not made after it.
(define break-threshold #f)   ; bytes, or #f
(define breaks 0)
(define mib 1048576)

;; The thread that waits at the prompt while the program rests, or #f
;; while its code runs; the monitor sleeps on `memory-awake` when it has
;; nothing left to look at.
(define resting-thread #f)
(define memory-awake (make-semaphore 0))

(define (break-margin) (max (* 8 mib) (quotient (or memory-limit 0) 8)))

;; The use past which the program is paused, or #f.
(define (pause-threshold)
  (and memory-limit (if break-threshold (max memory-limit break-threshold) memory-limit)))

(define (limit-bytes limit-mb) (and (exact-positive-integer? limit-mb) (* limit-mb mib)))

(define (program-memory) (max 0 (- (current-memory-use) memory-baseline)))
(define (program-megabytes) (quotient (program-memory) mib))

(define (custodian-threads cust)
  (for/fold ([acc '()]) ([v (custodian-managed-list cust main-custodian)])
    (cond
      [(thread? v) (cons v acc)]
      [(custodian? v) (append (custodian-threads v) acc)]
      [else acc])))

(define (pause-for-memory! breaks-before)
  (define running (filter thread-running? (custodian-threads memory-cust)))
  (for-each thread-suspend running)
  (cond
    ;; The collection before this took a while: a Break may have come.
    [(not (= breaks breaks-before)) (for-each thread-resume running)]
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
;; Racket's own limit, a backstop: an allocation that would pass it at once
;; is refused (exn:fail:out-of-memory in the program), and a program that
;; grows past it between ticks is shut down. Racket's limit can only be
;; lowered, so it cannot follow Keep Going; it is set once, from the
;; machine's memory rather than from the setting, where a program that keeps
;; going would run out of machine anyway. `memory-over` is shut down by the
;; same limit and tells that stop apart from a program ending its own
;; custodian.
(define memory-ceiling #f)    ; bytes, or #f
(define memory-over #f)

;; The machine's physical memory in bytes (MemTotal of /proc/meminfo), or a
;; modest machine's when it cannot be read.
(define (physical-memory)
  (or (with-handlers ([exn:fail? (lambda (e) #f)])
        (call-with-input-file "/proc/meminfo"
          (lambda (in)
            (for/or ([line (in-lines in)])
              (define m (regexp-match #px"^MemTotal:\\s*([0-9]+) kB" line))
              (and m (* 1024 (string->number (cadr m))))))))
      (* 8192 mib)))

;; Half the machine: the IDE, its other runners and the desktop keep the rest.
(define (ceiling-bytes) (quotient (physical-memory) 2))

;; The error text for what the program raised when it ran out of memory, or
;; #f to report it as it is.
(define (out-of-memory-message e)
  (and memory-ceiling
       (exn:fail:out-of-memory? e)
       (format "out of memory: one allocation would have taken the program past ~a MB, the most a run may take on this machine"
               (quotient memory-ceiling mib))))

;; Why the program's thread ended, when the backstop stopped it; else #f.
(define (memory-stop-message)
  (and memory-over
       (custodian-shut-down? memory-over)
       (format "The program was stopped: it passed ~a MB, the most a run may take on this machine."
               (quotient memory-ceiling mib))))

(define (start-memory-monitor! cust limit-mb)
  (set! memory-cust cust)
  (set! memory-limit (limit-bytes limit-mb))
  (set! memory-baseline (current-memory-use))
  (when (and memory-limit (custodian-memory-accounting-available?))
    (set! memory-ceiling (ceiling-bytes))
    (set! memory-over (make-custodian main-custodian))
    (custodian-limit-memory cust memory-ceiling cust)
    (custodian-limit-memory cust memory-ceiling memory-over))
  (parameterize ([current-custodian main-custodian])
    (thread
     (lambda ()
       (let loop ([last-mb #f] [last-time 0.0])
         (sleep 0.025)
         (define breaks-before breaks)
         (define threshold (pause-threshold))
         (cond
           [(and threshold
                 (null? memory-paused)
                 (> (program-memory) threshold)
                 (begin (collect-garbage) (> (program-memory) threshold)))
            (pause-for-memory! breaks-before)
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
              [else
               (when (and (eqv? (program-megabytes) last-mb) (at-rest?))
                 (semaphore-wait memory-awake)
                 ;; Wakings posted while it was still looking are spent.
                 (let drain () (when (semaphore-try-wait? memory-awake) (drain))))
               (loop last-mb last-time)])]))))))

;; Whether nothing of the program runs: it waits at the prompt, none of its
;; threads is paused for memory, and it left none running beside the one
;; that waits (those may go on growing).
(define (at-rest?)
  (define waiting resting-thread)
  (and waiting
       (null? memory-paused)
       (for/and ([t (in-list (custodian-threads memory-cust))])
         (or (eq? t waiting) (not (thread-running? t))))))

;; The program's code runs (an evaluation or a GUI callback starts): the
;; monitor looks again.
(define (memory-watch!)
  (when resting-thread
    (set! resting-thread #f)
    (semaphore-post memory-awake)))

;; The program waits at the prompt in the current thread.
(define (memory-rest!)
  (set! resting-thread (current-thread)))

(define (memory-continue! limit-mb)
  (set! memory-limit (limit-bytes limit-mb))
  (set! break-threshold #f)
  (define paused memory-paused)
  (for-each thread-resume paused)
  (set! memory-paused '()))

;; A Break comes also while the program is paused for memory: its threads go
;; on, so that the break reaches it.
(define (memory-break!)
  (set! breaks (add1 breaks))
  (set! break-threshold (+ (program-memory) (break-margin)))
  (define paused memory-paused)
  (set! memory-paused '())
  (for-each thread-resume paused))

;; The program is ready (its run or an evaluation ended): the limit alone
;; holds again.
(define (memory-rearm!) (set! break-threshold #f))
