#lang racket/base
;; Runs one program the way Run does, then serves the Interactions pane in its
;; namespace. Requests arrive as JSON lines on stdin, events leave through
;; `emit` of common.rkt. A spare runner is started ahead of time and loads its
;; tooling while it waits for the run request.
;;
;; The tools live in modules of their own, each keeping its state behind the
;; functions it provides: output and input (runner-output.rkt), printed
;; values (runner-values.rkt), error reports (runner-errors.rkt), errortrace
;; and coverage (runner-errortrace.rkt), the profiler (runner-profiler.rkt),
;; the debugger (runner-debugger.rkt), test reports (runner-tests.rkt), call
;; tracing (runner-tracing.rkt) and the memory monitor (runner-memory.rkt).
;;
;; [SECTION] State
;; [SECTION] Running a program
;; [SECTION] Interactions, completions and logs
;; [SECTION] Requests and start-up
(require racket/list
         racket/pretty
         racket/string
         (only-in racket/port open-output-nowhere)
         (only-in ffi/unsafe/port unsafe-file-descriptor->port)
         (only-in ffi/unsafe/atomic start-atomic end-atomic)
         syntax/modread
         "common.rkt"
         "visualize.rkt"
         "runner-base.rkt"
         "runner-output.rkt"
         "runner-values.rkt"
         "runner-errors.rkt"
         "runner-errortrace.rkt"
         "runner-profiler.rkt"
         "runner-debugger.rkt"
         "runner-tests.rkt"
         "runner-tracing.rkt"
         "runner-memory.rkt")

;; ---------------------------------------------------------------------------
;; [SECTION] State
;; ---------------------------------------------------------------------------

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

(define eval-requests (make-queue))
(define run-command #f)
(define run-started (make-semaphore 0))
(define user-thread #f)
;; False while the user thread waits for the next interaction: a break then
;; has nothing to stop, and would otherwise stay pending until the next one.
(define user-busy? #t)

(define repl-namespace #f)

;; The reader settings a language's reader sets around reading a program's
;; text (the teaching levels read decimals as exact numbers, some fold case,
;; some read quasiquote): the Interactions read as the program was read.
(define reader-settings
  (list read-case-sensitive read-decimal-as-inexact read-accept-quasiquote
        read-accept-dot read-accept-graph))
;; (parameter . value) for each setting the program's reader changed.
(define program-reader-settings '())

;; The run: its source text (header included), source name, pictures, and
;; how it is run.
(define program-source "")
(define run-source 'unsaved-editor)
(define source-images (make-hasheqv))
(define run-instrument 'errortrace)
(define trace? #f)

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
    (note-module-body! stx)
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

;; A port over `in` that calls `note!` at each read and peek, in the reading
;; thread: the reader settings in force there are the reading language's.
(define (noting-reads in note!)
  (define (pass n) (if (eqv? n 0) (wrap-evt in (lambda (e) 0)) n))
  (make-input-port (object-name in)
                   (lambda (bs) (note!) (pass (read-bytes-avail!* bs in)))
                   (lambda (bs skip evt) (note!) (pass (peek-bytes-avail!* bs skip #f in)))
                   (lambda () (close-input-port in))))

;; Reads the module from `in`, keeping in `program-reader-settings` what its
;; language's reader set differently from the settings outside it.
(define (read-module-noting-settings in src path)
  (define outside (map (lambda (p) (p)) reader-settings))
  (define changed (make-hasheq))
  ;; The reader reads byte by byte: the settings are looked at again only
  ;; when the parameterization around the read is another one.
  (define seen #f)
  (define (note!)
    (define here (current-parameterization))
    (unless (eq? here seen)
      (set! seen here)
      (for ([p reader-settings] [v outside])
        (define now (p))
        (unless (equal? now v) (hash-set! changed p now)))))
  (dynamic-wind
   void
   (lambda ()
     (define noted (noting-reads in note!))
     (port-count-lines! noted)
     (read-module-syntax noted src path))
   (lambda ()
     (set! program-reader-settings
           (for/list ([p reader-settings] #:when (hash-has-key? changed p))
             (cons p (hash-ref changed p)))))))

(define (with-program-reader-settings thunk)
  (let loop ([settings program-reader-settings])
    (if (null? settings)
        (thunk)
        (parameterize ([(caar settings) (cdar settings)])
          (loop (cdr settings))))))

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

;; Runs the step; anything raised, breaks included, becomes an error event
;; and is handed to `raised!`.
(define (guarded thunk [raised! void])
  (with-handlers ([(lambda (e) #t) (lambda (e) (report-error! e) (raised! e) #f)])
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
                (current-print (make-value-printer (current-print) emit*))))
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
     (define program-module #f)
     ;; Whether the module's body started: a module that did not compile ran
     ;; no test, and its failure is no test's.
     (define started? #f)
     (define loaded?
       (guarded
        (lambda ()
          (define stx (read-module-noting-settings in src path))
          (set! program-module stx)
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
          (configure-program! mp)
          (when visualize? (viz-start!))
          (set! started? #t)
          (if (eq? run-instrument 'profile)
              (begin
                (instantiate-imports! mp)
                (profile-thunk* (lambda () (dynamic-require mp #f))))
              (dynamic-require mp #f)))
        ;; Checks that ran before it are reported with the raise.
        (lambda (e) (when started? (note-tests-raised! e)))))
     (when visualize? (viz-finish! (not loaded?)))
     (when loaded?
       (hook-test-display!)
       (for ([name submodules])
         (guarded (lambda ()
                    (define sub `(submod ,mp ,name))
                    (when (module-declared? sub #f)
                      (dynamic-require sub #f)))
                  note-tests-raised!)))
     (report-rackunit!)
     (when (eq? run-instrument 'coverage) (guarded (lambda () (emit-coverage! run-source))))
     (set! repl-namespace
           (or (and (or loaded? (not (teachpack-fails?)))
                    (program-namespace mp loaded?))
               (language-namespace program-module)))])
  (current-namespace repl-namespace)
  (flush-program-ports!)
  (send-leftovers!)
  (memory-rearm!)
  (memory-rest!)
  (emit-ready! 'null)
  (interaction-loop))

;; Results print through the runner's printer, installed over the
;; language's once.
(define printer-installed? #f)
(define (install-value-printer!)
  (unless printer-installed?
    (set! printer-installed? #t)
    (current-print (make-value-printer (current-print) emit*))))

;; The language's run-time configuration and the runner's printing and
;; test hooks over it, once the module `mp` is declared.
(define (configure-program! mp)
  (run-configure-runtime! mp)
  (set-fraction-view! (if (pretty-print-exact-as-decimal) 'decimal 'mixed))
  (install-value-printer!)
  (pick-up-number-markup!)
  (hook-test-display!)
  (hook-rackunit!))

;; The module's own namespace for the Interactions. When the module failed
;; (an import raised, a break came), its namespace may hold none of its
;; language's bindings: then it serves no expression, and there is none.
(define (program-namespace mp loaded?)
  (define ns (with-handlers ([(lambda (e) #t) (lambda (e) #f)]) (module->namespace mp)))
  (and ns
       (or loaded?
           (parameterize ([current-namespace ns])
             (identifier-binding (namespace-symbol->identifier '#%top-interaction))))
       ns))

;; The text that names the program's language: the hidden header of a
;; teaching level, else what `read-language` takes of a `#lang` line.
(define (language-header-text)
  (define offset (source-offset))
  (cond
    [(> offset 0) (substring program-source 0 offset)]
    [else
     (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
       (define in (open-input-string program-source))
       (port-count-lines! in)
       (and (read-language in (lambda () #f))
            (let-values ([(line col pos) (port-next-location in)])
              (substring program-source 0 (sub1 pos)))))]))

;; A teaching header's parts: the text before "#reader", the reader spec,
;; its settings and the teachpacks they name; false for any other text.
(define (header-parts header)
  (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
    (define at (regexp-match-positions #rx"#reader" header))
    (and at
         (let* ([in (open-input-string (substring header (cdar at)))]
                [spec (read in)]
                [settings (read in)]
                [packs (and (list? settings)
                            (let ([p (assq 'teachpacks settings)])
                              (and p (pair? (cdr p)) (list? (cadr p)) (cadr p))))])
           (and packs (list (substring header 0 (caar at)) spec settings packs))))))

;; The header with its teachpacks left out, for the level alone; false when
;; it names none.
(define (header-without-teachpacks header)
  (define parts (header-parts header))
  (and parts
       (pair? (list-ref parts 3))
       (let* ([packs (list-ref parts 3)]
              [settings
               (for/list ([s (list-ref parts 2)])
                 (cond
                   [(and (pair? s) (eq? (car s) 'teachpacks)) '(teachpacks ())]
                   ;; The level's settings vector repeats the list.
                   [(and (list? s) (= (length s) 2) (vector? (cadr s)))
                    (list (car s) (for/vector ([v (cadr s)]) (if (equal? v packs) '() v)))]
                   [else s]))])
         (format "~a#reader~s~s\n" (car parts) (cadr parts) settings))))

;; Whether a teachpack of the program's header fails to load: asked again,
;; one whose instantiation failed fails again; those that loaded are there.
(define (teachpack-fails?)
  (define header (language-header-text))
  (define parts (and header (header-parts header)))
  (and parts
       (for/or ([pack (list-ref parts 3)])
         (with-handlers ([(lambda (e) #t) (lambda (e) #t)])
           (parameterize ([current-output-port (open-output-nowhere)]
                          [current-error-port (open-output-nowhere)])
             (dynamic-require pack #f))
           #f))))

;; Modules of the program's language alone, the best first: its header with
;; no body; the header without its teachpacks; `(module interactions LANG)`
;; after the program's module form.
(define (language-module-candidates program-module)
  (define header (language-header-text))
  (define (header-module text)
    (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
      (define in (open-input-string text))
      (port-count-lines! in)
      (define stx (parameterize ([read-accept-reader #t] [read-accept-lang #t])
                    (read-syntax 'interactions in)))
      (and (syntax? stx) stx)))
  (define bare (and header (header-without-teachpacks header)))
  (filter values
          (list (and header (header-module header))
                (and bare (header-module bare))
                (and program-module
                     (syntax-case program-module ()
                       [(_ name lang . body)
                        (datum->syntax program-module `(module interactions ,#'lang))]
                       [_ #f])))))

;; After a read, syntax or load error, the Interactions still evaluate in
;; the program's language: a module of that language alone is declared and
;; run, and its namespace serves the prompt. A teaching file whose teachpack
;; fails gets its level without the teachpack. Without one (the language is
;; unknown or fails too), the run's namespace with racket/base.
(define (language-namespace program-module)
  (define ns
    (for/or ([stx (language-module-candidates program-module)] [i (in-naturals)])
      ;; A module that failed may not be declared again under its name.
      (define name (if (= i 0) 'interactions (string->symbol (format "interactions-~a" i))))
      (define mp `(quote ,name))
      (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
        (parameterize ([current-module-declare-name (make-resolved-module-path name)])
          (eval (check-module-form stx name #f)))
        (unless printer-installed? (configure-program! mp))
        (dynamic-require mp #f)
        (module->namespace mp))))
  (or ns
      (begin
        (with-handlers ([(lambda (e) #t) void])
          (namespace-require 'racket/base))
        (install-value-printer!)
        (current-namespace))))

;; The program may have closed its ports, or put ports of its own in their
;; place that fail: the run and the Interactions go on all the same.
(define (flush-quietly port)
  (with-handlers ([exn:fail? void])
    (unless (port-closed? port) (flush-output port))))
(define (flush-program-ports!)
  (flush-quietly (current-output-port))
  (flush-quietly (current-error-port)))

;; The program's plumber: its flush callbacks (its file ports', its own) run
;; when it exits, before the exit is reported, so that what they write
;; reaches the transcript; `exit-link` runs them when the runner ends
;; otherwise, as Racket's own plumber does at exit.
(define program-plumber (make-plumber))
(define exit-link
  (plumber-add-flush! (current-plumber) (lambda (h) (plumber-flush-all program-plumber))))

(define (make-exit-handler out err)
  (lambda (v)
    ;; Run once: the runner's own exit must not run them again.
    (plumber-flush-handle-remove! exit-link)
    (with-handlers ([(lambda (e) #t) report-error!])
      (plumber-flush-all program-plumber))
    (flush-quietly out)
    (flush-quietly err)
    (send-leftovers!)
    ;; Checks that ran before the exit are reported, as at a run's end.
    (report-rackunit!)
    (define code (if (exact-integer? v) v 0))
    (emit* (hasheq 'ev "exit" 'code code))
    (real-exit (if (byte? code) code 0))))

(define (run-program! req)
  (define source (string-of-source (hash-ref req 'source #f)))
  (set! program-source source)
  (define offset
    (let ([o (setting req 'offset 0)])
      (if (exact-nonnegative-integer? o) (min o (string-length source)) 0)))
  (define src (make-source-name (hash-ref req 'path #f)))
  (set! run-source src)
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
  (set-print-width!
   (let ([w (setting options 'print_width 80)]) (if (exact-positive-integer? w) w 80)))
  (set! trace? (eq? (setting options 'trace #f) #t))
  (define breakpoints (list-of exact-nonnegative-integer? (setting options 'breakpoints '())))
  (define memory-limit
    (let ([m (setting options 'memory_limit_mb #f)]) (and (exact-positive-integer? m) m)))
  (configure-debugger! source src offset breakpoints
                       (list-of hash? (setting options 'debug_modules '())))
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
  (set-value-namespace! ns)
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
                   [current-plumber program-plumber]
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

;; racket/gui's `yield` and `event-dispatch-handler` when this thread
;; handles the program's eventspace (the program brought racket/gui in this
;; thread, as its main thread does under `racket`); #f otherwise.
(define (program-gui-yield)
  (and (module-declared? 'racket/gui/base #f)
       (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
         (define current-eventspace (dynamic-require 'racket/gui/base 'current-eventspace))
         (define handler-thread (dynamic-require 'racket/gui/base 'eventspace-handler-thread))
         (and (eq? (handler-thread (current-eventspace)) (current-thread))
              (cons (dynamic-require 'racket/gui/base 'yield)
                    (dynamic-require 'racket/gui/base 'event-dispatch-handler))))))

;; How many of the program's GUI callbacks run in the user thread while it
;; waits for the next interaction: a Break then stops the innermost, as
;; SIGINT does under `racket`.
(define callbacks-running 0)

;; Runs one event's callback with breaks let in. A break that stops it is
;; reported and the wait goes on, the memory limit as at any ready; one sent
;; as it ended is dropped, not raised in the next callback or evaluation.
(define (serve-callback dispatch)
  (set! callbacks-running (add1 callbacks-running))
  (memory-watch!)
  (dynamic-wind
   void
   (lambda ()
     (with-handlers ([exn:break? (lambda (e) (report-error! e) (memory-rearm!))])
       (parameterize-break #t (dispatch))))
   (lambda ()
     (set! callbacks-running (sub1 callbacks-running))
     (when (zero? callbacks-running) (memory-rest!))
     (with-handlers ([exn:break? void]) (parameterize-break #t (void))))))

;; Waits up to `seconds` (#f: for ever) for `evt`; whether it came. The
;; program's GUI events (its buttons' and timers' callbacks) are handled
;; meanwhile, as they are under `racket` while its main thread waits: an
;; error in one is reported and the wait goes on.
(define (wait-serving-program seconds evt)
  (define gui (program-gui-yield))
  (define until (and seconds (alarm-evt (+ (current-inexact-milliseconds) (* 1000 seconds)))))
  (define came (if until (choice-evt (wrap-evt evt (lambda (v) #t)) (wrap-evt until (lambda (v) #f)))
                   (wrap-evt evt (lambda (v) #t))))
  (cond
    [gui
     (define yield (car gui))
     (define dispatch-handler (cdr gui))
     (define dispatch (dispatch-handler))
     (parameterize ([dispatch-handler
                     (lambda (es) (serve-callback (lambda () (dispatch es))))])
       (let loop ()
         (define r (with-handlers ([(lambda (e) (not (exn:break? e)))
                                    (lambda (e) (report-error! e) 'again)])
                     (yield came)))
         (if (eq? r 'again) (loop) r)))]
    [else (sync came)]))

(define (interaction-loop)
  (let loop ()
    (set! user-busy? #f)
    ;; A break sent as the last evaluation ended has nothing left to stop:
    ;; dropped here, not raised in the next evaluation.
    (with-handlers ([exn:break? void]) (parameterize-break #t (void)))
    (define request-evt (queue-ready-evt eval-requests))
    (unless (wait-serving-program errortrace-idle-seconds request-evt)
      (release-errortrace! (eq? run-instrument 'coverage)))
    (wait-serving-program #f request-evt)
    (define req (queue-get eval-requests))
    (set! user-busy? #t)
    (memory-watch!)
    (define id (hash-ref req 'id 'null))
    (define in (open-input-string (string-of-source (hash-ref req 'source #f))))
    (port-count-lines! in)
    (define snapshot (test-object-snapshot))
    (with-handlers ([(lambda (e) #t) report-error!])
      (parameterize-break #t
        (parameterize ([main-source 'interactions])
          (let read-loop ()
            (define stx (with-program-reader-settings
                          (lambda () ((current-read-interaction) 'interactions in))))
            (unless (eof-object? stx)
              (eval-interaction stx)
              (read-loop))))))
    (rerun-tests-if-changed snapshot)
    (report-rackunit!)
    (when (eq? run-instrument 'coverage)
      (with-handlers ([(lambda (e) #t) void]) (emit-coverage! run-source)))
    (flush-program-ports!)
    (send-leftovers!)
    (memory-rearm!)
    (memory-rest!)
    (emit-ready! id)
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

;; Each request is handled at once, in the reader thread, even while the
;; program runs; requests of other names are ignored.
(define requests
  (hash "run" (lambda (req)
                (unless run-command
                  (set! run-command req)
                  (semaphore-post run-started)))
        "eval" (lambda (req) (queue-put! eval-requests req))
        "input" (lambda (req) (feed-input! (string-of-source (hash-ref req 'text #f))))
        "input-eof" (lambda (req) (close-user-input!))
        "break" (lambda (req)
                  ;; Decided and sent in one go: a thread that stops being
                  ;; busy, or ends a callback, drops the breaks sent before.
                  (start-atomic)
                  (define stop? (and user-thread (or user-busy? (positive? callbacks-running))))
                  (when stop? (break-thread user-thread))
                  (end-atomic)
                  (when stop? (memory-break!)))
        "debug" (lambda (req)
                  (debug-command! (let ([a (hash-ref req 'action #f)]) (if (string? a) a "continue"))))
        "breakpoints" (lambda (req)
                        (set-breakpoints! (list-of exact-nonnegative-integer? (setting req 'positions '()))
                                          (let ([p (hash-ref req 'path #f)]) (and (string? p) p))))
        "complete" (lambda (req) (complete! req))
        "memory-continue" (lambda (req)
                            (memory-continue! (let ([m (hash-ref req 'limit_mb #f)])
                                                (and (exact-positive-integer? m) m))))))

(define (handle-request! req)
  (define handler (hash-ref requests (hash-ref req 'cmd #f) #f))
  (when handler (handler req)))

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
  (with-handlers ([(lambda (e) #t) void])
    (preload-errortrace!))
  ;; Start the run with a compact heap: a major collection in the middle of
  ;; the first run would cost more than the whole run.
  (collect-garbage))

(define (main)
  (record-loaded-sources!)
  (start-flusher!)
  (start-raw-output-pump! raw-output-in)
  (start-log-forwarder!)
  (thread reader-loop)
  (preload-tooling!)
  (semaphore-wait run-started)
  (run-program! run-command)
  (sync never-evt))

(module+ main
  (main))
