#lang racket/base
;; The program's output and input. Output is buffered per stream and sent as
;; "output" events at the latest 25 ms after it was written, and always
;; before any other event (`emit*`): the flusher wakes for buffered output
;; only, so an idle runner costs nothing; input comes from the IDE's "input"
;; requests through a pipe, asked for with one "input-wanted" per wait (and
;; again after a "ready", which the IDE takes as the end of every wait); a
;; look at the input that does not wait asks for nothing.
;;
;; [SECTION] Events and the output buffer
;; [SECTION] The program's output ports
;; [SECTION] Output written to the runner's own standard output
;; [SECTION] The program's input
(require "common.rkt"
         "visualize.rkt"
         "runner-values.rkt")

(provide emit*
         buffer-output!
         flush-output-buffer!
         start-flusher!
         make-user-output-port
         send-leftovers!
         start-raw-output-pump!
         user-input-port
         feed-input!
         emit-ready!
         close-user-input!
         runner-locks-free?)

;; ---------------------------------------------------------------------------
;; [SECTION] Events and the output buffer
;; ---------------------------------------------------------------------------

(define out-lock (make-semaphore 1))
(define pending-stream #f)
(define pending (open-output-string))
(define pending-size 0)
(define flush-threshold 65536)
;; Posted once when output lands in an empty buffer: the flusher sends it
;; 25 ms later unless an event or a large write sent it first.
(define output-waiting (make-semaphore 0))
(define flush-due? #f)

;; Output reaches the IDE before any event that follows it.
(define (emit* js)
  (flush-output-buffer!)
  (emit js))

;; Output goes out in pieces of at most this many characters, so that no
;; event line comes near the IDE's 64 MiB line limit even when every
;; character is escaped (6 bytes). VANDREL_OUTPUT_PIECE_CHARS lowers it.
(define output-piece-chars
  (let ([n (let ([v (getenv "VANDREL_OUTPUT_PIECE_CHARS")]) (and v (string->number v)))])
    (if (and (exact-positive-integer? n) (< n 8000000)) n 8000000)))

(define (emit-output-pieces! stream text)
  (define n (string-length text))
  (let loop ([at 0])
    (when (< at n)
      (define end (min n (+ at output-piece-chars)))
      (emit (hasheq 'ev "output" 'stream stream 'text (substring text at end)))
      (loop end))))

(define (flush-locked!)
  (when (and pending-stream (> pending-size 0))
    (emit-output-pieces! pending-stream (get-output-string pending)))
  (set! pending (open-output-string))
  (set! pending-size 0)
  (set! pending-stream #f))

(define (flush-output-buffer!)
  (parameterize-break #f
    (call-with-semaphore out-lock flush-locked!)))

(define (buffer-output! stream text)
  (viz-note-output! text)
  (unless (string=? text "")
    (parameterize-break #f
      (call-with-semaphore
       out-lock
       (lambda ()
         (unless (equal? stream pending-stream)
           (flush-locked!)
           (set! pending-stream stream))
         (write-string text pending)
         (set! pending-size (+ pending-size (string-length text)))
         (unless flush-due?
           (set! flush-due? #t)
           (semaphore-post output-waiting))
         (when (> pending-size flush-threshold)
           (flush-locked!)))))))

(define (start-flusher!)
  (thread (lambda ()
            (let loop ()
              (semaphore-wait output-waiting)
              (sleep 0.025)
              (parameterize-break #f
                (call-with-semaphore out-lock
                                     (lambda ()
                                       (set! flush-due? #f)
                                       (flush-locked!))))
              (loop)))))

;; ---------------------------------------------------------------------------
;; [SECTION] The program's output ports
;; ---------------------------------------------------------------------------

;; Length of the longest prefix of bs that does not end inside a UTF-8
;; sequence; the rest waits for the next write.
(define (utf-8-complete-prefix-length bs)
  (define len (bytes-length bs))
  (let loop ([i (sub1 len)] [steps 0])
    (cond
      [(or (< i 0) (>= steps 4)) len]
      [else
       (define b (bytes-ref bs i))
       (cond
         [(< b #x80) len]
         [(= (bitwise-and b #xC0) #x80) (loop (sub1 i) (add1 steps))]
         [else
          (define need (cond [(>= b #xF0) 4] [(>= b #xE0) 3] [else 2]))
          (if (>= (- len i) need) len i)])])))

(define (output-special! stream v)
  (cond
    [(value->image v)
     => (lambda (seg)
          (emit* (hasheq 'ev "output" 'stream stream 'text "" 'image seg)))]
    [(number-markup?* v) (buffer-output! stream (number-markup->text v))]
    [else (buffer-output! stream (format "~a" v))]))

;; Bytes of a character cut at the very end of the program's output would
;; wait forever for the rest; they are sent, as U+FFFD, when a run or an
;; interaction ends and before the runner exits.
(define leftover-drains '())
(define (send-leftovers!)
  (drain-raw-output!)
  (for ([drain (reverse leftover-drains)]) (drain)))

(define (make-user-output-port name stream)
  (define leftover #"")
  (set! leftover-drains
        (cons (lambda ()
                (define held leftover)
                (set! leftover #"")
                (unless (zero? (bytes-length held))
                  (buffer-output! stream (bytes->string/utf-8 held #\uFFFD))))
              leftover-drains))
  (define port
    (make-output-port
     name
     always-evt
     (lambda (bs start end non-block? breakable?)
       (define all (bytes-append leftover (subbytes bs start end)))
       (define n (utf-8-complete-prefix-length all))
       (set! leftover (subbytes all n))
       (unless (zero? n)
         (buffer-output! stream (bytes->string/utf-8 (subbytes all 0 n) #\uFFFD)))
       (- end start))
     void
     (lambda (v non-block? breakable?)
       (output-special! stream v)
       #t)))
  ;; Images handed to display, write or print go out as pictures.
  (define (imagey? v) (and (not (string? v)) (value->image v)))
  ;; A displayed string reaches the port as one write (Racket would cut it
  ;; into 4096-byte pieces), so a large write stays one output event.
  (let ([d (port-display-handler port)])
    (port-display-handler port (lambda (v p)
                                 (cond
                                   [(string? v) (write-bytes (string->bytes/utf-8 v) p)]
                                   [(imagey? v) (write-special v p)]
                                   [else (d v p)]))))
  (let ([w (port-write-handler port)])
    (port-write-handler port (lambda (v p) (if (imagey? v) (write-special v p) (w v p)))))
  (let ([pr (port-print-handler port)])
    (port-print-handler port
                        (case-lambda
                          [(v p) (if (imagey? v) (write-special v p) (pr v p))]
                          [(v p depth) (if (imagey? v) (write-special v p) (pr v p depth))])))
  port)

;; ---------------------------------------------------------------------------
;; [SECTION] Output written to the runner's own standard output
;; ---------------------------------------------------------------------------
;; Given the reading end of this process's standard output, what a program
;; writes to /dev/stdout (or a child to its inherited descriptor 1) comes
;; back as the program's output. Its bytes are taken in by a thread as they
;; come, and all at once before an evaluation's end is reported, so that
;; they come before it.

(define raw-output-in #f)
(define raw-output-lock (make-semaphore 1))
(define raw-output-buffer (make-bytes 65536))
(define raw-output-port #f)
(define raw-output-ended? #f)

(define (drain-raw-output!)
  (when (and raw-output-in (not raw-output-ended?))
    (call-with-semaphore
     raw-output-lock
     (lambda ()
       (let loop ()
         (define n (read-bytes-avail!* raw-output-buffer raw-output-in))
         (cond
           [(eof-object? n) (set! raw-output-ended? #t)]
           [(and (exact-integer? n) (> n 0))
            (write-bytes raw-output-buffer raw-output-port 0 n)
            (loop)]
           [else (void)]))))))

;; `in` is that reading end, or #f when there is none.
(define (start-raw-output-pump! in)
  (when in
    (set! raw-output-port (make-user-output-port 'stdout "out"))
    (set! raw-output-in in)
    (thread (lambda ()
              (let loop ()
                (sync raw-output-in)
                (drain-raw-output!)
                (unless raw-output-ended? (loop)))))))

;; ---------------------------------------------------------------------------
;; [SECTION] The program's input
;; ---------------------------------------------------------------------------

(define-values (input-pipe-in input-pipe-out) (make-pipe))
(define input-requested? #f)
(define input-lock (make-semaphore 1))
;; The waits of reads on the empty pipe not yet ended, each by its NACK: a
;; wait given up (a break, a killed thread) has its NACK ready, one that got
;; data or end of file removes itself.
(define input-waits '())

(define (wait-given-up? nack) (and (sync/timeout 0 nack) #t))

;; A read starts waiting. The IDE is told unless it was told already and a
;; read it was told of still waits: after a break every read asks again.
;; A break landing here would cut the event short.
(define (request-input! nack)
  (parameterize-break #f
    (call-with-semaphore
     input-lock
     (lambda ()
       (define live (filter (lambda (n) (not (wait-given-up? n))) input-waits))
       (set! input-waits (cons nack live))
       (unless (and input-requested? (pair? live))
         (set! input-requested? #t)
         (emit* (hasheq 'ev "input-wanted")))))))

;; The runner is ready for the next request, which the IDE takes as the end
;; of any wait for input it was told of: a read still waiting (a thread's,
;; begun before) asks again after it.
(define (emit-ready! id)
  (parameterize-break #f
    (call-with-semaphore
     input-lock
     (lambda ()
       (emit* (hasheq 'ev "ready" 'id id))
       (set! input-waits (filter (lambda (n) (not (wait-given-up? n))) input-waits))
       (set! input-requested? (pair? input-waits))
       (when input-requested?
         (emit* (hasheq 'ev "input-wanted")))))))

(define (wait-ended! nack)
  (parameterize-break #f
    (call-with-semaphore input-lock (lambda () (set! input-waits (remq nack input-waits))))))

(define (feed-input! text)
  (call-with-semaphore input-lock (lambda () (set! input-requested? #f)))
  (unless (port-closed? input-pipe-out)
    (write-string text input-pipe-out)
    (flush-output input-pipe-out)))

;; The program reads the rest of the pipe and then end of file.
(define (close-user-input!) (close-output-port input-pipe-out))

(define user-input-port
  (make-input-port
   'stdin
   (lambda (bs)
     (define n (read-bytes-avail!* bs input-pipe-in))
     (cond
       [(eof-object? n) eof]
       [(and (exact-integer? n) (> n 0)) n]
       [else
        ;; Retried once the pipe holds data or has been closed. Only a read
        ;; that waits asks for input: a look that does not (char-ready?,
        ;; sync/timeout 0, read-bytes-avail!*) polls the event and asks for
        ;; nothing, however often the program looks.
        (poll-guard-evt
         (lambda (poll?)
           (if poll?
               (wrap-evt input-pipe-in (lambda (_) 0))
               (nack-guard-evt
                (lambda (nack)
                  (request-input! nack)
                  (wrap-evt input-pipe-in (lambda (_) (wait-ended! nack) 0)))))))]))
   #f
   void))

;; Whether no thread holds the output or input lock, nor is in the middle of
;; sending an event: a thread suspended while holding one would stop the
;; runner from reporting (or from reading requests) until it resumes.
(define (runner-locks-free?)
  (and (sync/timeout 0 (semaphore-peek-evt out-lock))
       (sync/timeout 0 (semaphore-peek-evt input-lock))
       (emit-idle?)
       #t))
