#lang racket/base
;; Runs one program the way Run does, then serves the Interactions pane in its
;; namespace. Requests arrive as JSON lines on stdin, events leave through
;; `emit` of common.rkt. A spare runner is started ahead of time and loads its
;; tooling while it waits for the run request.
;;
;; [SECTION] State
;; [SECTION] Events and the output buffer
;; [SECTION] The program's ports
;; [SECTION] Images and printed values
;; [SECTION] Error reports
;; [SECTION] Errortrace and coverage
;; [SECTION] Profiler
;; [SECTION] Debugger
;; [SECTION] Test report
;; [SECTION] Call tracing
;; [SECTION] Memory monitor
;; [SECTION] Running a program
;; [SECTION] Interactions, completions and logs
;; [SECTION] Requests and start-up
(require racket/list
         racket/pretty
         racket/string
         net/base64
         (only-in ffi/unsafe/port unsafe-file-descriptor->port)
         (only-in ffi/unsafe/vm vm-eval)
         syntax/modread
         setup/dirs
         "common.rkt"
         "visualize.rkt")

;; ---------------------------------------------------------------------------
;; [SECTION] State
;; ---------------------------------------------------------------------------

;; An unbounded queue of requests from the reader thread to the program's
;; thread (racket/async-channel would bring in the contract system).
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

(define protocol-in (current-input-port))

;; "--channel-fd N": the events go to descriptor N, not to standard output.
;; "--output-fd N": the reading end of this process's standard output, so
;; that what a program writes to /dev/stdout (or a child to its inherited
;; descriptor 1) comes back as the program's output.
(define (fd-argument flag)
  (define m (member flag (vector->list (current-command-line-arguments))))
  (and m (pair? (cdr m)) (string->number (cadr m))))
(let ([fd (fd-argument "--channel-fd")])
  (when fd (set-protocol-out! (unsafe-file-descriptor->port fd 'channel '(write)))))
(define raw-output-in
  (let ([fd (fd-argument "--output-fd")])
    (and fd (unsafe-file-descriptor->port fd 'program-output '(read)))))
(define real-exit (exit-handler))
(define initial-print (current-print))
(define default-global-print-handler (global-port-print-handler))

(define out-lock (make-semaphore 1))
(define pending-stream #f)
(define pending (open-output-string))
(define pending-size 0)
(define flush-threshold 65536)

(define-values (input-pipe-in input-pipe-out) (make-pipe))
(define input-requested? #f)
(define input-lock (make-semaphore 1))

(define eval-requests (make-queue))
(define debug-actions (make-queue))
(define run-command #f)
(define run-started (make-semaphore 0))
(define user-thread #f)
;; False while the user thread waits for the next interaction: a break then
;; has nothing to stop, and would otherwise stay pending until the next one.
(define user-busy? #t)

(define-namespace-anchor runner-anchor)
(define runner-ns (namespace-anchor->empty-namespace runner-anchor))
(define user-namespace #f)
(define repl-namespace #f)

(define convertible?* (lambda (v) #f))
(define convert* (lambda (v fmt [default #f]) default))
(define convertible-found? #f)
(define convertible-path #f)
(define number-markup?* (lambda (v) #f))
(define number-markup-number* (lambda (v) #f))
(define image-cache (make-weak-hasheq))
(define fraction-view 'decimal)
(define print-width 80)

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

(define errortrace-key* #f)
(define rewrite-error-message #f)

(define program-source "")
;; The run's source name and header length, for coverage and breakpoints.
(define run-source 'unsaved-editor)
(define run-offset 0)
(define source-images (make-hasheqv))
(define run-instrument 'errortrace)
(define trace? #f)
(define debug-modules (make-hash))

(define (setting obj key default)
  (define v (if (hash? obj) (hash-ref obj key 'null) 'null))
  (if (eq? v 'null) default v))

(define (rt-require mod name [fail #f])
  (parameterize ([current-namespace runner-ns])
    (if fail (dynamic-require mod name fail) (dynamic-require mod name))))

;; ---------------------------------------------------------------------------
;; [SECTION] Events and the output buffer
;; ---------------------------------------------------------------------------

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
         (when (> pending-size flush-threshold)
           (flush-locked!)))))))

(define (start-flusher!)
  (thread (lambda ()
            (let loop ()
              (sleep 0.025)
              (flush-output-buffer!)
              (loop)))))

;; ---------------------------------------------------------------------------
;; [SECTION] The program's ports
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

;; Bytes on this process's own standard output (see raw-output-in) are taken
;; in by a thread as they come, and all at once before an evaluation's end is
;; reported, so that they come before it.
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
(define (start-raw-output-pump!)
  (when raw-output-in
    (set! raw-output-port (make-user-output-port 'stdout "out"))
    (thread (lambda ()
              (let loop ()
                (sync raw-output-in)
                (drain-raw-output!)
                (unless raw-output-ended? (loop)))))))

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

(define (request-input!)
  (call-with-semaphore
   input-lock
   (lambda ()
     (unless input-requested?
       (set! input-requested? #t)
       (emit* (hasheq 'ev "input-wanted"))))))

(define (feed-input! text)
  (call-with-semaphore input-lock (lambda () (set! input-requested? #f)))
  (unless (port-closed? input-pipe-out)
    (write-string text input-pipe-out)
    (flush-output input-pipe-out)))

(define user-input-port
  (make-input-port
   'stdin
   (lambda (bs)
     (define n (read-bytes-avail!* bs input-pipe-in))
     (cond
       [(eof-object? n) eof]
       [(and (exact-integer? n) (> n 0)) n]
       [else
        (request-input!)
        ;; Retried once the pipe holds data or has been closed.
        (wrap-evt input-pipe-in (lambda (_) 0))]))
   #f
   void))

;; ---------------------------------------------------------------------------
;; [SECTION] Images and printed values
;; ---------------------------------------------------------------------------

(define (png->segment png)
  (define-values (w h)
    (if (>= (bytes-length png) 24)
        (values (integer-bytes->integer png #f #t 16 20)
                (integer-bytes->integer png #f #t 20 24))
        (values 0 0)))
  (hasheq 'png (bytes->string/latin-1 (base64-encode png #""))
          'width w
          'height h))

(define (value->image v)
  (cond
    [(or (string? v) (bytes? v) (number? v) (symbol? v) (boolean? v)
         (null? v) (pair? v) (void? v))
     #f]
    [else
     (define known (hash-ref image-cache v 'unknown))
     (cond
       [(eq? known 'unknown)
        (define seg
          (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
            (find-convertible!)
            (and (convertible?* v)
                 (let ([png (convert* v 'png-bytes #f)])
                   (and (bytes? png) (png->segment png))))))
        (hash-set! image-cache v (or seg 'none))
        seg]
       [(eq? known 'none) #f]
       [else known])]))


;; Pictures are values of file/convertible's property, so none exists before
;; the program has loaded that library (with the contract system under it):
;; the runner takes the program's instance once it is there rather than
;; loading its own for every run.
(define (find-convertible!)
  (when (and (not convertible-found?) user-namespace)
    (unless convertible-path
      (set! convertible-path (collection-file-path "convertible.rkt" "file")))
    (parameterize ([current-namespace user-namespace])
      (when (module-declared? convertible-path #f)
        (set! convertible?* (dynamic-require convertible-path 'convertible?))
        (set! convert* (dynamic-require convertible-path 'convert))
        (set! convertible-found? #t)))))

(define (number-markup->text v)
  (define n (number-markup-number* v))
  (cond
    [(not n) (format "~a" v)]
    [(and (exact? n) (rational? n) (not (integer? n)) (eq? fraction-view 'decimal)
          (rational->decimal-string n))
     => values]
    [else (number->string n)]))

;; A port that gathers printed text and pictures as value segments.
(define (make-capture-port)
  (define segments '())
  (define text (open-output-bytes))
  (define (close-text!)
    (define b (get-output-bytes text #t))
    (unless (zero? (bytes-length b))
      (set! segments (cons (hasheq 'text (bytes->string/utf-8 b #\?)) segments))))
  (define port
    (make-output-port
     'value always-evt
     (lambda (bs start end non-block? breakable?)
       (write-bytes bs text start end)
       (- end start))
     void
     (lambda (v non-block? breakable?)
       (cond
         [(value->image v) => (lambda (seg) (close-text!) (set! segments (cons seg segments)))]
         [(number-markup?* v) (write-string (number-markup->text v) text)]
         [else (write-string (format "~a" v) text)])
       #t)))
  (values port
          (lambda ()
            (close-text!)
            (define segs (reverse segments))
            (cond
              [(and (pair? segs) (hash-has-key? (last segs) 'text))
               (define t (regexp-replace #rx"\n$" (hash-ref (last segs) 'text) ""))
               (append (drop-right segs 1)
                       (if (string=? t "") '() (list (hasheq 'text t))))]
              [else segs]))))

(define (print-value-segments v prev)
  (cond
    [(value->image v) => list]
    [else
     (define-values (port finish) (make-capture-port))
     (define (special-image? x p) (and (port-writes-special? p) (value->image x)))
     (define size-hook (pretty-print-size-hook))
     (define print-hook (pretty-print-print-hook))
     (parameterize ([pretty-print-columns print-width]
                    [pretty-print-size-hook
                     (lambda (x display? p) (if (special-image? x p) 1 (size-hook x display? p)))]
                    [pretty-print-print-hook
                     (lambda (x display? p)
                       (if (special-image? x p) (write-special x p) (print-hook x display? p)))]
                    [current-output-port port])
       (cond
         [(not (eq? prev initial-print)) (prev v)]
         [(eq? (global-port-print-handler) default-global-print-handler) (pretty-print v port)]
         [else (print v port)]))
     (flush-output port)
     (finish)]))

(define (make-value-printer prev)
  (lambda (v)
    (unless (void? v)
      (viz-note-result! v)
      (define segs (print-value-segments v prev))
      (viz-note-output!
       (string-append
        (apply string-append
               (for/list ([s segs]) (if (hash-has-key? s 'text) (hash-ref s 'text) "[image]")))
        "\n"))
      (emit* (hasheq 'ev "value"
                     'text (apply string-append
                                  (for/list ([s segs] #:when (hash-has-key? s 'text))
                                    (hash-ref s 'text)))
                     'segments segs)))))

;; ---------------------------------------------------------------------------
;; [SECTION] Error reports
;; ---------------------------------------------------------------------------

(define (internal? src)
  (and (path? src)
       (let ([s (path->string src)])
         (for/or ([root internal-roots]) (string-prefix? s root)))))

(define (exn-kind e)
  (cond
    [(exn:fail:read? e) "read"]
    [(exn:fail:syntax? e) "syntax"]
    [(exn:break? e) "break"]
    [else "runtime"]))

(define (frame-location src line col pos span)
  (srcloc->jsexpr (srcloc src line col pos span)))

(define (exn-stack e)
  (define marks (exn-continuation-marks e))
  (define traced
    (if (and errortrace-key* (continuation-mark-set? marks))
        (for/list ([m (continuation-mark-set->list marks errortrace-key*)]
                   #:when (and (list? m) (= (length m) 6) (not (internal? (list-ref m 1)))))
          (define datum (let ([d (list-ref m 0)]) (if (syntax? d) (syntax->datum d) d)))
          (hash-set (frame-location (list-ref m 1) (list-ref m 2) (list-ref m 3)
                                    (list-ref m 4) (list-ref m 5))
                    'name (truncate-string (format "~s" datum) 80)))
        '()))
  (cond
    [(pair? traced) traced]
    [(continuation-mark-set? marks)
     (for/list ([entry (continuation-mark-set->context marks)]
                #:when (and (srcloc? (cdr entry)) (not (internal? (srcloc-source (cdr entry))))))
       (hash-set (srcloc->jsexpr (cdr entry))
                 'name (if (car entry) (format "~a" (car entry)) 'null)))]
    [else '()]))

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

;; ---------------------------------------------------------------------------
;; [SECTION] Errortrace and coverage
;; ---------------------------------------------------------------------------
;; Every instrument looks its library up at run time, so a run that uses
;; none of them loads none of them.
;;
;; Errortrace's library brings the contract and unit systems, about a
;; quarter of a runner's memory. It lives in a namespace of its own that is
;; let go once the Interactions have been idle a while, and that the next
;; evaluation of a Run loads again. Only the tiny key module is shared, so
;; marks of every load use the one key.
(define errortrace-ns #f)
(define errortrace-compile #f)  ; the instrumenting compile handler, made in the program's namespace
(define errortrace-idle-seconds 10)

(define (errortrace-require name)
  (unless errortrace-ns
    (rt-require 'errortrace/errortrace-key #f)
    (define ns (parameterize ([current-namespace runner-ns]) (make-base-empty-namespace)))
    (namespace-attach-module runner-ns 'errortrace/errortrace-key ns)
    (set! errortrace-ns ns))
  (parameterize ([current-namespace errortrace-ns])
    (dynamic-require 'errortrace/errortrace-lib name)))

(define (instrument-namespace! mode)
  (set! errortrace-key* (rt-require 'errortrace/errortrace-key 'errortrace-key))
  (when (eq? mode 'coverage)
    ((errortrace-require 'coverage-counts-enabled) #t))
  (define plain (current-compile))
  (define program-ns (current-namespace))
  (current-compile
   (lambda (e immediate-eval?)
     ;; Read once: a program's thread may compile while the handler is let go.
     (define handler
       (or errortrace-compile
           (let ([made (parameterize ([current-namespace program-ns] [current-compile plain])
                         ((errortrace-require 'make-errortrace-compile-handler)))])
             (set! errortrace-compile made)
             made)))
     (handler e immediate-eval?))))

;; Coverage counts live in the library's instance, so a coverage run keeps
;; it; other runs let it go (the spare loaded it for whatever run came).
(define (release-errortrace!)
  (when (and errortrace-ns (not (eq? run-instrument 'coverage)))
    (set! errortrace-compile #f)
    (set! errortrace-ns #f)
    (collect-in-place!)))

;; A major collection copies what lives into fresh memory and keeps what it
;; freed for later: after a `#lang racket` program the runner grew by more
;; than errortrace gave back. Marked in place, the rest stays where it is.
(define (collect-in-place!)
  (define old
    (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
      (vm-eval '(let ([old (in-place-minimum-generation)]) (in-place-minimum-generation 1) old))))
  (collect-garbage)
  (when old (vm-eval `(in-place-minimum-generation ,old))))

;; Racket position where the module's body starts; expressions before it
;; (the #lang line, a teaching language's header) are never counted.
(define coverage-body-start 0)
;; A module whose body has no positioned form: nothing of it is code, even
;; though errortrace instruments the language name on its #lang line.
(define coverage-body-empty? #f)

;; Whether some executed range lies inside [s, e): the executed ranges sorted
;; by start, with a sparse table of the smallest end over each index span.
(define (make-containment-test executed)
  (define sorted (list->vector (sort executed < #:key car)))
  (define n (vector-length sorted))
  (define starts (for/vector #:length n ([r sorted]) (car r)))
  (define levels
    (let loop ([acc (list (for/vector #:length n ([r sorted]) (cdr r)))] [w 1])
      (define prev (car acc))
      (if (>= (* 2 w) (add1 n))
          (list->vector (reverse acc))
          (loop (cons (for/vector #:length (max 0 (- n (* 2 w) -1)) ([i (in-range (max 0 (- n (* 2 w) -1)))])
                        (min (vector-ref prev i) (vector-ref prev (+ i w))))
                      acc)
                (* 2 w)))))
  (define (lower-bound x)
    (let loop ([lo 0] [hi n])
      (if (< lo hi)
          (let ([mid (quotient (+ lo hi) 2)])
            (if (< (vector-ref starts mid) x) (loop (add1 mid) hi) (loop lo mid)))
          lo)))
  (define (min-end lo hi)
    (define k (sub1 (integer-length (- hi lo))))
    (define row (vector-ref levels k))
    (min (vector-ref row lo) (vector-ref row (- hi (arithmetic-shift 1 k)))))
  (lambda (s e)
    (define lo (lower-bound s))
    (define hi (lower-bound e))
    (and (< lo hi) (<= (min-end lo hi) e))))

(define (emit-coverage!)
  (define get-coverage (errortrace-require 'get-coverage))
  (define-values (all executed) (get-coverage))
  (define src run-source)
  (define (main-range r)
    (and (list? r) (= (length r) 3)
         (same-source? (car r) src)
         (exact-integer? (cadr r)) (exact-integer? (caddr r))
         (< (cadr r) (caddr r))
         (cons (cadr r) (caddr r))))
  (define kept
    (if coverage-body-empty?
        '()
        (for*/list ([r all] [k (in-value (main-range r))]
                    #:when (and k (>= (car k) coverage-body-start)))
          k)))
  (define ran (for*/list ([r executed] [k (in-value (main-range r))] #:when k) k))
  (cond
    [(null? kept) (emit* (hasheq 'ev "coverage" 'covered '() 'uncovered '()))]
    [else
     (define ran-itself (for/hash ([k ran]) (values k #t)))
     (define contains-ran? (make-containment-test ran))
     (define low (for/fold ([m (car (car kept))]) ([k kept]) (min m (car k))))
     (define high (for/fold ([m (cdr (car kept))]) ([k kept]) (max m (cdr k))))
     ;; 0 unpainted, 1 covered, 2 uncovered; the innermost expression wins.
     (define cells (make-bytes (- high low) 0))
     (for ([k (sort kept > #:key (lambda (k) (- (cdr k) (car k))))])
       (define state
         (if (or (hash-ref ran-itself k #f) (contains-ran? (car k) (cdr k))) 1 2))
       (for ([i (in-range (- (car k) low) (- (cdr k) low))])
         (bytes-set! cells i state)))
     (define (run->jsexpr start len) (list (adjust-pos src (+ low start)) len))
     (define-values (covered uncovered)
       (let loop ([i 0] [covered '()] [uncovered '()])
         (cond
           [(>= i (bytes-length cells)) (values (reverse covered) (reverse uncovered))]
           [else
            (define state (bytes-ref cells i))
            (define end
              (let scan ([j i])
                (if (and (< j (bytes-length cells)) (= (bytes-ref cells j) state)) (scan (add1 j)) j)))
            (case state
              [(1) (loop end (cons (run->jsexpr i (- end i)) covered) uncovered)]
              [(2) (loop end covered (cons (run->jsexpr i (- end i)) uncovered))]
              [else (loop end covered uncovered)])])))
     (emit* (hasheq 'ev "coverage" 'covered covered 'uncovered uncovered))]))

;; ---------------------------------------------------------------------------
;; [SECTION] Profiler
;; ---------------------------------------------------------------------------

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
;; (its language first) are instantiated before the profiler starts.
(define (instantiate-imports! mp)
  (with-handlers ([(lambda (e) #t) void])
    (for* ([phase+mods (module->imports mp)]
           #:when (eqv? (car phase+mods) 0)
           [mpi (cdr phase+mods)])
      (define name (resolved-module-path-name (module-path-index-resolve mpi)))
      (dynamic-require (if (pair? name) `(submod ,(car name) ,@(cdr name)) name) #f))))

;; ---------------------------------------------------------------------------
;; [SECTION] Debugger
;; ---------------------------------------------------------------------------
;; The reader thread replaces the breakpoint tables and the mode while the
;; program's threads read them at every step; each is one variable holding an
;; immutable value, so a step sees either the old or the new state.

(define debug-mode 'run)
(define breakpoints (hash))             ; (source key . Racket position) -> #t
(define requested-breakpoints (hash))   ; source key -> visible positions
(define break-positions (hash))         ; source key -> ascending stopping positions
(define top-level-vars '())             ; newest first: (identifier . reader)

(define debug-key* #f)
(define mark-source* #f)
(define mark-bindings* #f)
(define mark-binding-binding* #f)
(define mark-binding-value* #f)

(define (source-key src)
  (if (path? src) (simplify-path* src) src))

(define (load-debugger!)
  (define (get name) (rt-require 'gui-debugger/marks name))
  (set! debug-key* (get 'debug-key))
  (set! mark-source* (get 'mark-source))
  (set! mark-bindings* (get 'mark-bindings))
  (set! mark-binding-binding* (get 'mark-binding-binding))
  (set! mark-binding-value* (get 'mark-binding-value))
  (rt-require 'gui-debugger/annotator 'annotate-for-single-stepping)
  ;; Annotated code refers to the marks module; the program must share the
  ;; runner's instance, or its marks carry a key the runner never sees.
  (namespace-attach-module runner-ns 'gui-debugger/marks (current-namespace)))

(define (header-length key)
  (cond
    [(equal? key (source-key run-source)) run-offset]
    [(hash-ref debug-modules key #f) => cdr]
    [else 0]))

(define (snap-breakpoint key pos)
  (define raw (+ pos 1 (header-length key)))
  (or (for/first ([p (hash-ref break-positions key '())] #:when (>= p raw)) p)
      raw))

(define (apply-breakpoints! key)
  (define others (for/hash ([(k v) breakpoints] #:unless (equal? (car k) key)) (values k v)))
  (set! breakpoints
        (for/fold ([h others]) ([pos (hash-ref requested-breakpoints key '())])
          (hash-set h (cons key (snap-breakpoint key pos)) #t))))

(define (set-breakpoints! positions path)
  (define key (if path (simplify-path* (string->path path)) (source-key run-source)))
  (set! requested-breakpoints (hash-set requested-breakpoints key positions))
  (apply-breakpoints! key))

(define (debug-command! action)
  (if (equal? action "pause")
      (set! debug-mode 'pause)
      (queue-put! debug-actions action)))

(define (mode-matches? depth)
  (define m debug-mode)
  (cond
    [(memq m '(step-into pause)) #t]
    [(and (pair? m) (eq? (car m) 'over)) (<= depth (cdr m))]
    [(and (pair? m) (eq? (car m) 'out)) (< depth (cdr m))]
    [else #f]))

(define (syntax-range stx)
  (define pos (syntax-position stx))
  (define span (syntax-span stx))
  (and pos span (cons (sub1 pos) (+ (sub1 pos) span))))

(define (in-main-text? stx)
  (define r (syntax-range stx))
  (and r
       (same-source? (syntax-source stx) (main-source))
       (<= 0 (car r))
       (<= (cdr r) (string-length program-source))
       r))

(define (user-code? stx)
  (and (syntax? stx)
       (syntax-range stx)
       (or (in-main-text? stx)
           (let ([src (syntax-source stx)])
             (and (path? src) (hash-ref debug-modules (simplify-path* src) #f) #t)))))

(define (user-written? id)
  (and (user-code? id)
       (let ([r (in-main-text? id)])
         (or (not r)
             (string=? (substring program-source (car r) (cdr r))
                       (symbol->string (syntax-e id)))))))

(define (syntax->label stx)
  (define r (in-main-text? stx))
  (define text
    (if r
        (substring program-source (car r) (cdr r))
        (format "~s" (syntax->datum stx))))
  (truncate-string (regexp-replace* #px"\\s+" text " ") 60))

(define (value->short-string v)
  (with-handlers ([(lambda (e) #t) (lambda (e) "#<unprintable>")])
    (define o (open-output-string))
    (parameterize ([print-graph #f] [pretty-print-columns 'infinity])
      (print v o))
    (truncate-string (get-output-string o) 300)))

(define (pause! marks vals)
  (define top (car marks))
  (define locals
    (append
     (for/list ([b (mark-bindings* top)])
       (hasheq 'name (format "~a" (syntax-e (mark-binding-binding* b)))
               'value (value->short-string (mark-binding-value* b))))
     (for/list ([v (reverse top-level-vars)])
       (hasheq 'name (format "~a" (syntax-e (car v)))
               'value (with-handlers ([(lambda (e) #t) (lambda (e) "#<undefined>")])
                        (value->short-string ((cdr v))))))))
  (define stack
    (for/list ([m marks] [i (in-naturals)]
               #:when (or (zero? i) (user-code? (mark-source* m))))
      (define stx (mark-source* m))
      (hasheq 'name (syntax->label stx) 'srcloc (syntax->srcloc-jsexpr stx))))
  (emit* (hasheq 'ev "paused"
                 'srcloc (syntax->srcloc-jsexpr (mark-source* top))
                 'locals locals
                 'stack stack
                 'result (if vals
                             (string-join (map value->short-string vals) " ")
                             'null)))
  ;; Only an action ends the pause; a break sent meanwhile is raised once the
  ;; program goes on, after "resumed".
  (define action (parameterize-break #f (queue-get debug-actions)))
  (define depth (length marks))
  (set! debug-mode
        (cond
          [(equal? action "step-into") 'step-into]
          [(equal? action "step-over") (cons 'over depth)]
          [(equal? action "step-out") (cons 'out depth)]
          [else 'run]))
  (emit* (hasheq 'ev "resumed")))

(define (debug-annotate stx source-name)
  (if debug-key*
      (debug-annotate* stx source-name)
      stx))  ; the debugger failed to load: the run goes on without it

(define (debug-annotate* stx source-name)
  (define annotate (rt-require 'gui-debugger/annotator 'annotate-for-single-stepping))
  (define key (source-key source-name))
  (define (break? src)
    (define k (source-key src))
    (lambda (pos)
      (or (not (eq? debug-mode 'run))
          (hash-ref breakpoints (cons k pos) #f))))
  (define (marks-of top ccm)
    (cons top (continuation-mark-set->list ccm debug-key*)))
  (define (at-breakpoint? stx)
    (and (syntax-position stx)
         (hash-ref breakpoints (cons (source-key (syntax-source stx)) (syntax-position stx)) #f)))
  (define (before top ccm)
    (define marks (marks-of top ccm))
    (when (or (at-breakpoint? (mark-source* top)) (mode-matches? (length marks)))
      (pause! marks #f))
    #f)
  (define (after top ccm . vals)
    (define marks (marks-of top ccm))
    (when (mode-matches? (length marks))
      (pause! marks vals))
    (apply values vals))
  (define (record-top-level! module-name id reader)
    (when (user-written? id)
      (set! top-level-vars (cons (cons id reader) top-level-vars))))
  (define-values (annotated positions)
    (annotate stx break? before after void record-top-level! source-name))
  (set! break-positions (hash-set break-positions key (sort positions <)))
  (apply-breakpoints! key)
  annotated)

;; Loads another open file from its editor text, annotated, when the program
;; requires it; every other load goes to the handler it wraps.
(define (make-debug-loader orig-load)
  (lambda (path expected)
    (define key (and (path? path) (simplify-path* path)))
    (define entry (and key (hash-ref debug-modules key #f)))
    (cond
      [(or (not entry)
           (not expected)
           (and (pair? expected)
                (or (not (car expected)) (module-declared? path #f))))
       (orig-load path expected)]
      [else
       (define in (open-input-string (car entry)))
       (port-count-lines! in)
       (define stx
         (with-module-reading-parameterization
           (lambda ()
             (parameterize ([read-accept-reader #t]
                            [read-accept-lang #t]
                            [read-accept-compiled #f])
               (read-syntax path in)))))
       (define name (if (pair? expected) (car expected) expected))
       (define checked (or (check-module-form stx name (path->string path)) stx))
       (define dir (let-values ([(base n d?) (split-path path)]) (if (path? base) base (current-directory))))
       (parameterize ([current-load-relative-directory dir])
         (eval (debug-annotate (expand checked) path)))])))

;; ---------------------------------------------------------------------------
;; [SECTION] Test report
;; ---------------------------------------------------------------------------

(define tests-hooked? #f)
(define test-api (hasheq))

(define test-api-names
  '((test-engine/test-markup display-test-results-parameter get-rewritten-error-message)
    (test-engine/test-engine current-test-object test-object-tests test-object-failed-checks
                             test-object-copy test-object=? run-tests!)
    (test-engine/syntax test-display-results!)
    (simple-tree-text-markup/data empty-markup? horizontal-markup? horizontal-markup-markups
                                  vertical-markup? vertical-markup-markups srcloc-markup?
                                  srcloc-markup-srcloc srcloc-markup-markup framed-markup?
                                  framed-markup-markup image-markup? image-markup-alt-markup
                                  number-markup? number-markup-number number-markup-fraction-view)))

(define (api name) (hash-ref test-api name #f))

(define (hook-test-display!)
  (when (and (not tests-hooked?) (module-declared? 'test-engine/test-markup #f))
    (set! tests-hooked? #t)
    (set! test-api
          (for*/hasheq ([row test-api-names] [name (cdr row)])
            (values name
                    (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
                      (dynamic-require (car row) name (lambda () #f))))))
    (when (api 'get-rewritten-error-message)
      (set! rewrite-error-message (api 'get-rewritten-error-message)))
    (when (and (api 'display-test-results-parameter)
               (api 'current-test-object)
               (api 'vertical-markup?))
      ((api 'display-test-results-parameter) report-test-results!))))

(define (markup-is? name m) (let ([p (api name)]) (and p (p m))))

(define (location-text loc)
  (define j (srcloc->jsexpr loc))
  (define (part key) (let ([v (hash-ref j key 'null)]) (if (eq? v 'null) "?" v)))
  (define where (format "line ~a, column ~a" (part 'line) (part 'col)))
  (define src (srcloc-source loc))
  (if (path? src)
      (let-values ([(base name dir?) (split-path src)])
        (format "in ~a, ~a" name where))
      (format "at ~a" where)))

(define (markup->text m)
  (cond
    [(string? m) m]
    [(markup-is? 'empty-markup? m) ""]
    [(markup-is? 'horizontal-markup? m)
     (apply string-append (map markup->text ((api 'horizontal-markup-markups) m)))]
    [(markup-is? 'vertical-markup? m)
     (string-join (map markup->text ((api 'vertical-markup-markups) m)) "\n")]
    [(markup-is? 'srcloc-markup? m) (location-text ((api 'srcloc-markup-srcloc) m))]
    [(markup-is? 'framed-markup? m) (markup->text ((api 'framed-markup-markup) m))]
    [(markup-is? 'image-markup? m) (markup->text ((api 'image-markup-alt-markup) m))]
    [(markup-is? 'number-markup? m)
     (define n ((api 'number-markup-number) m))
     (or (and (exact? n) (rational? n) (not (integer? n))
              (eq? ((api 'number-markup-fraction-view) m) 'decimal)
              (rational->decimal-string n))
         (number->string n))]
    [else (format "~a" m)]))

;; A failure is the run of parts before each location link of a vertical
;; markup; plain lines and blank parts separate failures.
(define (markup-failures m)
  (define found '())
  (let walk ([m m])
    (cond
      [(markup-is? 'vertical-markup? m)
       (let loop ([parts ((api 'vertical-markup-markups) m)] [run '()])
         (unless (null? parts)
           (define p (car parts))
           (cond
             [(markup-is? 'srcloc-markup? p)
              (set! found
                    (cons (hasheq 'message (string-join (for/list ([r (reverse run)])
                                                          (string-trim (markup->text r)))
                                                        "\n")
                                  'srcloc (srcloc->jsexpr ((api 'srcloc-markup-srcloc) p)))
                          found))
              (loop (cdr parts) '())]
             [(or (string? p) (markup-is? 'empty-markup? p)
                  (string=? (string-trim (markup->text p)) ""))
              (loop (cdr parts) '())]
             [else (loop (cdr parts) (cons p run))])))]
      [(markup-is? 'horizontal-markup? m)
       (for-each walk ((api 'horizontal-markup-markups) m))]
      [else (void)]))
  (reverse found))

(define (report-test-results! markup)
  (define obj ((api 'current-test-object)))
  (define total (let ([f (api 'test-object-tests)]) (if f (length (f obj)) 0)))
  (define failed (let ([f (api 'test-object-failed-checks)]) (if f (length (f obj)) 0)))
  (emit* (hasheq 'ev "tests"
                 'total total
                 'passed (max 0 (- total failed))
                 'text (markup->text markup)
                 'failures (markup-failures markup))))

(define (test-object-snapshot)
  (and tests-hooked?
       (api 'test-object-copy)
       (api 'current-test-object)
       ((api 'test-object-copy) ((api 'current-test-object)))))

;; Checks typed at the prompt run at once, with a new report.
(define (rerun-tests-if-changed snapshot)
  (when (and snapshot (api 'test-object=?) (api 'run-tests!) (api 'test-display-results!))
    (with-handlers ([(lambda (e) #t) report-error!])
      (unless ((api 'test-object=?) snapshot ((api 'current-test-object)))
        (parameterize-break #t
          ((api 'run-tests!))
          ((api 'test-display-results!)))))))

;; ---------------------------------------------------------------------------
;; [SECTION] rackunit results
;; ---------------------------------------------------------------------------
;; rackunit counts every check and test case in rackunit/log, and shows
;; every failure, whether of a check at module level, of a test case or of a
;; suite run by run-tests, by calling the error display handler with
;; "FAILURE" or "ERROR" and the raised value. The runner reads the counts
;; from the program's own instance of rackunit/log and records the failures
;; through a wrapped error display handler (the original still prints them).

(define rackunit-api #f)          ; name -> the program's rackunit function
(define rackunit-failures '())    ; newest first
(define rackunit-reported #f)     ; (failed . total) last sent

(define (rackunit-ref name) (and rackunit-api (hash-ref rackunit-api name #f)))

;; Called in the program's thread once its module is declared: rackunit is
;; then declared in the program's namespace when the program (or one of its
;; submodules) uses it, and the instance looked up here is the program's.
(define (hook-rackunit!)
  (when (and (not rackunit-api) (module-declared? 'rackunit/log #f))
    (set! rackunit-api
          (for*/hasheq ([row '((rackunit/log test-log)
                               (rackunit exn:test:check? exn:test:check-stack check-info-name
                                         check-info-value))]
                        [name (cdr row)])
            (values name (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
                           (dynamic-require (car row) name (lambda () #f))))))
    (define shown (error-display-handler))
    (error-display-handler
     (lambda (message v)
       (when (and (member message '("FAILURE" "ERROR")) (exn? v)
                  (eqv? (error-print-context-length) 0))
         (with-handlers ([(lambda (e) #t) void])
           (set! rackunit-failures (cons (rackunit-failure v) rackunit-failures))))
       (shown message v)))))

;; Check details come wrapped (string-info, pretty-info, location-info,
;; verbose-info): transparent one-field structures, unwrapped by their name.
(define (unwrap-info v)
  (define vec (and (struct? v) (struct->vector v)))
  (if (and vec (= (vector-length vec) 2)
           (memq (vector-ref vec 0)
                 '(struct:string-info struct:pretty-info struct:location-info struct:verbose-info)))
      (values (vector-ref vec 0) (vector-ref vec 1))
      (values #f v)))

(define (check-info-text v)
  (define-values (kind inner) (unwrap-info v))
  (if (or (eq? kind 'struct:string-info) (string? inner))
      (format "~a" inner)
      (truncate-string (format "~v" inner) 200)))

;; A failed check names the check and shows its details (message, actual,
;; expected ...) at the check's location. An error inside a test case shows
;; its message at the innermost frame of the program's own code.
(define (rackunit-failure e)
  (define check? (let ([p (rackunit-ref 'exn:test:check?)]) (and p (p e))))
  (define infos (if check? ((rackunit-ref 'exn:test:check-stack) e) '()))
  (define (info-name i) ((rackunit-ref 'check-info-name) i))
  (define (info-value i) ((rackunit-ref 'check-info-value) i))
  (define (info name)
    (for/first ([i infos] #:when (eq? (info-name i) name))
      (let-values ([(kind v) (unwrap-info (info-value i))]) v)))
  (define location
    (let ([l (info 'location)])
      (and (list? l) (= (length l) 5) (car l) (srcloc->jsexpr (apply srcloc l)))))
  (define stack (if location '() (exn-stack e)))
  (define lines
    (list* (if (info 'name) (format "~a" (info 'name)) "")
           (string-trim (exn-message e))
           (for/list ([i infos] #:unless (memq (info-name i) '(name location expression params)))
             (format "~a: ~a" (info-name i) (check-info-text (info-value i))))))
  (hasheq 'message (string-join (filter (lambda (s) (not (string=? s ""))) lines) "\n")
          'srcloc (or location
                      (and (pair? stack) (hash-remove (car stack) 'name))
                      (hasheq 'path 'null 'line 'null 'col 'null 'pos 'null 'span 'null))))

;; Sends a report when the counts changed since the last one sent.
(define (report-rackunit!)
  (define test-log (rackunit-ref 'test-log))
  (when test-log
   (with-handlers ([(lambda (e) #t) report-error!])
    (define counts (test-log))
    (define failed (car counts))
    (define total (cdr counts))
    (when (and (> total 0) (not (equal? counts rackunit-reported)))
      (set! rackunit-reported counts)
      (define failures (reverse rackunit-failures))
      (emit* (hasheq 'ev "tests"
                     'total total
                     'passed (max 0 (- total failed))
                     'text (string-join
                            (cons (if (= failed 0)
                                      (format "Ran ~a test~a. All passed." total (if (= total 1) "" "s"))
                                      (format "Ran ~a tests. ~a failed." total failed))
                                  (map (lambda (f) (hash-ref f 'message)) failures))
                            "\n\n")
                     'failures failures))))))

;; ---------------------------------------------------------------------------
;; [SECTION] Call tracing
;; ---------------------------------------------------------------------------

(define trace-ellipsis-cutoff 200)
(define trace-annotator #f)

(define (trace-print-call name origin src args improper? depth)
  (define sym
    (cond
      [(identifier? name) (syntax-e name)]
      [(syntax? name) (let ([d (syntax-e name)]) (and (symbol? d) d))]
      [else (object-name name)]))
  (when sym
    (define o (open-output-string))
    (write-string (make-string depth #\space) o)
    (write-string "(" o)
    (write-string (format "~a" sym) o)
    (define n (length args))
    (for ([a args] [i (in-naturals 1)])
      (write-string (if (and improper? (= i n)) " . " " ") o)
      (print a o))
    (write-string ")" o)
    (define line (get-output-string o))
    (buffer-output! "trace"
                    (string-append (if (> (string-length line) trace-ellipsis-cutoff)
                                       (string-append (substring line 0 trace-ellipsis-cutoff) " ...")
                                       line)
                                   "\n"))))

(define (trace-annotate stx)
  (unless trace-annotator
    (set! trace-annotator
          ((dynamic-require (module-path-index-join '(submod "." tracing)
                                                     (variable-reference->module-path-index
                                                      (#%variable-reference)))
                            'make-trace-annotator)
           trace-print-call)))
  (trace-annotator stx))

;; The unit system, and the contract system under it, only for runs that
;; trace calls: a submodule is loaded from the compiled file when required.
(module tracing racket/base
  (require racket/unit
           (only-in trace/stacktrace stacktrace@ stacktrace^ stacktrace-imports^))
  (provide make-trace-annotator)
  (define (make-trace-annotator print-call-trace)
    (define calltrace-key #`(quote #,(gensym 'vandrel-calltrace)))
    (define-values/invoke-unit stacktrace@ (import stacktrace-imports^) (export stacktrace^))
    annotate))

;; ---------------------------------------------------------------------------
;; [SECTION] Memory monitor
;; ---------------------------------------------------------------------------
;; The monitor runs on the runner's own custodian, so it goes on reporting
;; while the program's threads are paused for the limit.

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

;; Suspending a thread that holds one of the runner's own locks would stop
;; the runner from reporting (or from reading requests) until it resumes.
(define (runner-locks-free?)
  (and (sync/timeout 0 (semaphore-peek-evt out-lock))
       (sync/timeout 0 (semaphore-peek-evt input-lock))
       (emit-idle?)
       #t))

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

;; ---------------------------------------------------------------------------
;; [SECTION] Running a program
;; ---------------------------------------------------------------------------

(define module-language-message
  (string-append "Module Language: only a module expression is allowed, either\n"
                 "    #lang <language-name>\n or\n    (module <name> <language> ...)\n"))

(define (read-module-syntax in src path)
  (parameterize ([read-accept-reader #t] [read-accept-lang #t])
    (define stx (read-syntax src in))
    (when (eof-object? stx)
      (raise (exn:fail module-language-message (current-continuation-marks))))
    (define extra (read-syntax src in))
    (unless (eof-object? extra)
      (raise (exn:fail:syntax (regexp-replace #rx"\n$" module-language-message "")
                              (current-continuation-marks) (list extra))))
    (set! coverage-body-start (module-body-start stx))
    (set! coverage-body-empty? (zero? coverage-body-start))
    (define checked
      (with-handlers ([(lambda (e) #t)
                       (lambda (e)
                         (raise (exn:fail:syntax (string-trim (exn->message e))
                                                 (current-continuation-marks) (list stx))))])
        (check-module-form stx 'ignored (and (path? path) (path->string path)))))
    (unless checked
      (raise (exn:fail:syntax (string-trim module-language-message)
                              (current-continuation-marks) (list stx))))
    checked))

(define (module-body-start stx)
  (define parts (syntax->list stx))
  (cond
    [(or (not parts) (< (length parts) 4)) 0]
    [else
     (define body
       (let ([b (cdddr parts)])
         (if (and (= (length b) 1)
                  (let ([l (syntax->list (car b))])
                    (and l (pair? l) (identifier? (car l))
                         (eq? (syntax-e (car l)) '#%module-begin))))
             (cdr (syntax->list (car b)))
             b)))
     (define positions (filter values (map syntax-position body)))
     (if (null? positions) 0 (apply min positions))]))

(define (run-configure-runtime! mp)
  (define sub `(submod ,mp configure-runtime))
  (cond
    [(module-declared? sub #f) (dynamic-require sub #f)]
    [else
     (define info (module->language-info mp #f))
     (when (vector? info)
       (define get-info ((dynamic-require (vector-ref info 0) (vector-ref info 1))
                         (vector-ref info 2)))
       (for ([c (get-info 'configure-runtime '())])
         ((dynamic-require (vector-ref c 0) (vector-ref c 1)) (vector-ref c 2))))]))

(define (pick-up-number-markup!)
  (when (module-declared? 'simple-tree-text-markup/data #f)
    (set! number-markup?* (dynamic-require 'simple-tree-text-markup/data 'number-markup?))
    (set! number-markup-number*
          (dynamic-require 'simple-tree-text-markup/data 'number-markup-number))))

;; Runs the step; anything raised, breaks included, becomes an error event.
(define (guarded thunk)
  (with-handlers ([(lambda (e) #t) (lambda (e) (report-error! e) #f)])
    (parameterize-break #t (thunk))
    #t))

(define (eval-top-level stx)
  (define form (namespace-syntax-introduce stx))
  (define prepared
    (if (eq? run-instrument 'visualize)
        (viz-annotate-top (expand form) (main-source) stx program-source)
        form))
  (call-with-values (lambda () (eval prepared))
                    (lambda vs (for ([v vs]) ((current-print) v)))))

(define (run-user! toplevel? init submodules)
  (define src (main-source))
  (define path (and (path? src) src))
  ;; Set-up: failures are reported and the run goes on without that part.
  (when (eq? run-instrument 'debug)
    (with-handlers ([(lambda (e) #t) report-error!])
      (load-debugger!)
      (current-load/use-compiled (make-debug-loader (current-load/use-compiled)))))
  (when (memq run-instrument '(errortrace coverage))
    (with-handlers ([(lambda (e) #t) report-error!])
      (instrument-namespace! run-instrument)))
  (define module-name (or path 'unsaved-editor))
  (define mp (if path path ''unsaved-editor))
  (cond
    [toplevel?
     (guarded (lambda ()
                (namespace-require init)
                (when (eq? init 'r5rs)
                  (with-handlers ([(lambda (e) #t) void])
                    (namespace-require 'r5rs/init))
                  ;; R5RS pairs are mutable: printed as expressions they
                  ;; would show as (mcons ...) instead of a list.
                  (print-as-expression #f))
                (current-print (make-value-printer (current-print)))))
     (define in (open-source-port program-source source-images))
     (port-count-lines! in)
     (define visualize? (eq? run-instrument 'visualize))
     (when visualize?
       (set-viz-emitter! emit*)
       (set-viz-image-encoder! value->image)
       (viz-start!))
     (define ok?
       (guarded (lambda ()
                  (let loop ()
                    (define stx (read-syntax src in))
                    (unless (eof-object? stx)
                      (eval-top-level stx)
                      (loop))))))
     (when visualize? (viz-finish! (not ok?)))
     (set! repl-namespace (current-namespace))]
    [else
     (define in (open-source-port program-source source-images))
     (port-count-lines! in)
     (define visualize? (eq? run-instrument 'visualize))
     (define loaded?
       (guarded
        (lambda ()
          (define stx (read-module-syntax in src path))
          (define annotate
            (cond
              [(eq? run-instrument 'debug) (lambda (e) (debug-annotate e src))]
              [visualize?
               (set-viz-emitter! emit*)
               (set-viz-image-encoder! value->image)
               (lambda (e) (viz-annotate e src stx program-source))]
              [trace? trace-annotate]
              [else #f]))
          (parameterize ([current-module-declare-name (make-resolved-module-path module-name)])
            (eval (if annotate (annotate (expand stx)) stx)))
          (run-configure-runtime! mp)
          (set! fraction-view (if (pretty-print-exact-as-decimal) 'decimal 'mixed))
          (current-print (make-value-printer (current-print)))
          (pick-up-number-markup!)
          (hook-test-display!)
          (hook-rackunit!)
          (when visualize? (viz-start!))
          (if (eq? run-instrument 'profile)
              (begin
                (instantiate-imports! mp)
                (profile-thunk* (lambda () (dynamic-require mp #f))))
              (dynamic-require mp #f)))))
     (when visualize? (viz-finish! (not loaded?)))
     (when loaded?
       (hook-test-display!)
       (for ([name submodules])
         (guarded (lambda ()
                    (define sub `(submod ,mp ,name))
                    (when (module-declared? sub #f)
                      (dynamic-require sub #f))))))
     (report-rackunit!)
     (when (eq? run-instrument 'coverage) (guarded emit-coverage!))
     (set! repl-namespace
           (with-handlers ([(lambda (e) #t) (lambda (e) (current-namespace))])
             (module->namespace mp)))])
  (current-namespace repl-namespace)
  (flush-program-ports!)
  (send-leftovers!)
  (emit* (hasheq 'ev "ready" 'id 'null))
  (interaction-loop))

;; The program may have closed its ports, or put ports of its own in their
;; place that fail: the run and the Interactions go on all the same.
(define (flush-quietly port)
  (with-handlers ([exn:fail? void])
    (unless (port-closed? port) (flush-output port))))
(define (flush-program-ports!)
  (flush-quietly (current-output-port))
  (flush-quietly (current-error-port)))

(define (make-exit-handler out err)
  (lambda (v)
    (flush-quietly out)
    (flush-quietly err)
    (send-leftovers!)
    (define code (if (exact-integer? v) v 0))
    (emit* (hasheq 'ev "exit" 'code code))
    (real-exit (if (byte? code) code 0))))

(define (list-of pred v) (if (list? v) (filter pred v) '()))

(define (run-program! req)
  (define source (string-of-source (hash-ref req 'source #f)))
  (set! program-source source)
  (define offset
    (let ([o (setting req 'offset 0)])
      (if (exact-nonnegative-integer? o) (min o (string-length source)) 0)))
  (define src (make-source-name (hash-ref req 'path #f)))
  (set! run-source src)
  (set! run-offset offset)
  (define language (let ([l (hash-ref req 'language #f)]) (if (hash? l) l (hasheq))))
  (define options (let ([o (hash-ref req 'options #f)]) (if (hash? o) o (hasheq))))
  (define toplevel? (equal? (hash-ref language 'kind #f) "toplevel"))
  (define init (let ([i (hash-ref language 'init #f)]) (if (string? i) (string->symbol i) 'r5rs)))
  (set! run-instrument
        (let ([i (setting options 'instrument "errortrace")])
          (if (and (string? i)
                   (member i '("none" "errortrace" "coverage" "profile" "debug" "visualize")))
              (string->symbol i)
              'none)))
  (define submodules
    (let ([s (setting options 'submodules #f)])
      (if (list? s) (map string->symbol (filter string? s)) '(main test))))
  (set! print-width
        (let ([w (setting options 'print_width 80)]) (if (exact-positive-integer? w) w 80)))
  (set! trace? (eq? (setting options 'trace #f) #t))
  (define breakpoints (list-of exact-nonnegative-integer? (setting options 'breakpoints '())))
  (define memory-limit
    (let ([m (setting options 'memory_limit_mb #f)]) (and (exact-positive-integer? m) m)))
  (hash-clear! debug-modules)
  (for ([m (list-of hash? (setting options 'debug_modules '()))])
    (define p (hash-ref m 'path #f))
    (when (and (string? p) (not (string=? p "")))
      (define text (string-of-source (hash-ref m 'source #f)))
      (define o (let ([o (hash-ref m 'offset 0)])
                  (if (exact-nonnegative-integer? o) (min o (string-length text)) 0)))
      (define key (simplify-path* (string->path p)))
      (hash-set! debug-modules key (cons text o))
      (set-module-offset! key o (for/sum ([c (in-string text 0 o)]) (if (char=? c #\newline) 1 0)))
      (set-breakpoints! (list-of exact-nonnegative-integer? (hash-ref m 'breakpoints '())) p)))
  (set-breakpoints! breakpoints #f)
  ;; Positions in this run's reports refer to the visible buffer.
  (source-offset offset)
  (source-line-offset (for/sum ([c (in-string source 0 offset)]) (if (char=? c #\newline) 1 0)))
  (main-source src)
  (set! source-images
        (with-handlers ([(lambda (e) #t) (lambda (e) (report-error! e) (make-hasheqv))])
          (decode-source-images (setting options 'images #f))))
  (define dir
    (or (and (path? src)
             (let-values ([(base name dir?) (split-path src)]) (and (path? base) base)))
        (current-directory)))
  (define ns (parameterize ([current-namespace runner-ns]) (make-base-empty-namespace)))
  (with-handlers ([(lambda (e) #t) report-error!])
    (namespace-attach-module runner-ns 'racket/pretty ns))
  (for ([m shared-modules])
    (with-handlers ([(lambda (e) #t) void])
      (namespace-attach-module runner-ns m ns)))
  (set! user-namespace ns)
  (set! repl-namespace #f)
  (define out (make-user-output-port 'out "out"))
  (define err (make-user-output-port 'err "err"))
  (define cust (make-custodian))
  (start-memory-monitor! cust memory-limit)
  (emit* (hasheq 'ev "started"
                 'racket_version (version)
                 'language (let ([k (hash-ref language 'kind 'null)])
                             (if (eq? k 'null) "module" (format "~a" k)))))
  (define t
    (parameterize ([current-custodian cust]
                   [current-namespace ns]
                   [current-output-port out]
                   [current-error-port err]
                   [current-input-port user-input-port]
                   [current-directory dir]
                   [current-load-relative-directory dir]
                   [current-command-line-arguments (vector)]
                   [error-print-source-location #f]
                   [exit-handler (make-exit-handler out err)])
      ;; Breaks are let in only around the program's own code (guarded and
      ;; each interaction): one landing while the runner reports between
      ;; them would otherwise end the user thread.
      (thread (lambda ()
                (parameterize-break #f
                  (run-user! toplevel? init submodules))))))
  (set! user-thread t)
  (thread-wait t)
  (send-leftovers!)
  (emit* (hasheq 'ev "error" 'message (or (memory-stop-message)
                                          "The evaluation thread is no longer running.")
                 'kind "runtime" 'srclocs '() 'stack '()))
  (emit* (hasheq 'ev "exit" 'code 1))
  (real-exit 1))

;; ---------------------------------------------------------------------------
;; [SECTION] Interactions, completions and logs
;; ---------------------------------------------------------------------------

(define (eval-interaction stx)
  (define form (namespace-syntax-introduce
                (datum->syntax #f (cons '#%top-interaction stx) stx)))
  (call-with-values (lambda () (eval form))
                    (lambda vs (for ([v vs]) ((current-print) v)))))

(define (interaction-loop)
  (let loop ()
    (set! user-busy? #f)
    ;; A break sent as the last evaluation ended has nothing left to stop:
    ;; dropped here, not raised in the next evaluation.
    (with-handlers ([exn:break? void]) (parameterize-break #t (void)))
    (unless (sync/timeout errortrace-idle-seconds (semaphore-peek-evt (queue-ready eval-requests)))
      (release-errortrace!))
    (define req (queue-get eval-requests))
    (set! user-busy? #t)
    (define id (hash-ref req 'id 'null))
    (define in (open-input-string (string-of-source (hash-ref req 'source #f))))
    (port-count-lines! in)
    (define snapshot (test-object-snapshot))
    (with-handlers ([(lambda (e) #t) report-error!])
      (parameterize-break #t
        (parameterize ([main-source 'interactions])
          (let read-loop ()
            (define stx (read-syntax 'interactions in))
            (unless (eof-object? stx)
              (eval-interaction stx)
              (read-loop))))))
    (rerun-tests-if-changed snapshot)
    (report-rackunit!)
    (when (eq? run-instrument 'coverage)
      (with-handlers ([(lambda (e) #t) void]) (emit-coverage!)))
    (flush-program-ports!)
    (send-leftovers!)
    (emit* (hasheq 'ev "ready" 'id id))
    (loop)))

(define (complete! req)
  (define prefix (string-of-source (hash-ref req 'prefix #f)))
  (define items
    (if repl-namespace
        (let* ([names (for/list ([s (namespace-mapped-symbols repl-namespace)]
                                 #:when (string-prefix? (symbol->string s) prefix))
                        (symbol->string s))]
               [sorted (sort names string<?)])
          (take sorted (min 200 (length sorted))))
        '()))
  (emit* (hasheq 'ev "completions" 'id (hash-ref req 'id 0) 'items items)))

(define (start-log-forwarder!)
  (define receiver (make-log-receiver (current-logger) 'warning))
  (thread
   (lambda ()
     (let loop ([received 0])
       (define v (sync receiver))
       (when (< received 5000)
         (emit* (hasheq 'ev "log"
                        'level (symbol->string (vector-ref v 0))
                        'topic (let ([t (vector-ref v 3)]) (if t (format "~a" t) 'null))
                        'message (truncate-string (format "~a" (vector-ref v 1)) 2000))))
       (loop (add1 received))))))

;; ---------------------------------------------------------------------------
;; [SECTION] Requests and start-up
;; ---------------------------------------------------------------------------

(define (handle-request! req)
  (define cmd (hash-ref req 'cmd #f))
  (cond
    [(equal? cmd "run")
     (unless run-command
       (set! run-command req)
       (semaphore-post run-started))]
    [(equal? cmd "eval") (queue-put! eval-requests req)]
    [(equal? cmd "input") (feed-input! (string-of-source (hash-ref req 'text #f)))]
    [(equal? cmd "input-eof") (close-output-port input-pipe-out)]
    [(equal? cmd "break") (when (and user-thread user-busy?) (break-thread user-thread))]
    [(equal? cmd "debug")
     (debug-command! (let ([a (hash-ref req 'action #f)]) (if (string? a) a "continue")))]
    [(equal? cmd "breakpoints")
     (set-breakpoints! (list-of exact-nonnegative-integer? (setting req 'positions '()))
                       (let ([p (hash-ref req 'path #f)]) (and (string? p) p)))]
    [(equal? cmd "complete") (complete! req)]
    [(equal? cmd "memory-continue")
     (memory-continue! (let ([m (hash-ref req 'limit_mb #f)]) (and (exact-positive-integer? m) m)))]
    [else (void)]))

(define (reader-loop)
  (let loop ()
    (define req (read-command protocol-in))
    (cond
      [(eof-object? req)
       ;; The IDE is gone or done: end now, whatever the program is doing.
       ;; Sending what is left fails when the IDE died, and must not keep
       ;; this thread from ending the process.
       (with-handlers ([(lambda (e) #t) void]) (flush-output-buffer!))
       (real-exit 0)]
      [else
       ;; A request of an unexpected shape must not stop the reading.
       (with-handlers ([(lambda (e) #t)
                        (lambda (e)
                          (eprintf "tolvane: request failed: ~a\n" (exn->message e)))])
         (handle-request! req))
       (loop)])))

;; Modules that nearly every run needs; the `#lang racket/base` reader and
;; run-time configuration are shared with the program's namespace so that a
;; run does not load them again from disk.
(define shared-modules '((submod racket/base reader) racket/runtime-config))

(define (preload-tooling!)
  (for ([m shared-modules])
    (with-handlers ([(lambda (e) #t) void])
      (rt-require m #f)))
  ;; Looking up a name (not just instantiating) also pays, now, for making
  ;; the namespace's modules available, which would otherwise delay the run.
  (with-handlers ([(lambda (e) #t) void])
    (errortrace-require 'make-errortrace-compile-handler))
  ;; Start the run with a compact heap: a major collection in the middle of
  ;; the first run would cost more than the whole run.
  (collect-garbage))

(define (main)
  (start-flusher!)
  (start-raw-output-pump!)
  (start-log-forwarder!)
  (thread reader-loop)
  (preload-tooling!)
  (semaphore-wait run-started)
  (run-program! run-command)
  (sync never-evt))

(module+ main
  (main))
