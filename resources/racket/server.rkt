#lang racket/base
;; The language server: one long-lived process that answers requests about
;; programs. Every request runs in a thread of its own custodian, so a slow
;; request never holds up a quick one and any request can be cancelled.
;; Module instantiation in the namespaces that outlive a request happens only
;; on the loader thread, and the documentation cross-reference is used only
;; on the docs thread: Racket's module registry and the cross-reference
;; objects are not safe for concurrent use, and a thread killed in the middle
;; of an instantiation would leave the registry broken.
;;
;; WXME files are read and written by server-wxme.rkt.
;;
;; [SECTION] State
;; [SECTION] Workers
;; [SECTION] Requests and cancellation
;; [SECTION] The program of a request
;; [SECTION] Check syntax
;; [SECTION] Documentation: the cross-reference, blue boxes and search
;; [SECTION] Completions
;; [SECTION] Macro steps, module graphs and jump targets
;; [SECTION] The command table
;; [SECTION] Main
(require json
         racket/async-channel
         racket/class
         racket/list
         racket/match
         racket/port
         racket/pretty
         racket/promise
         racket/string
         syntax/modread
         syntax/modresolve
         setup/dirs
         drracket/check-syntax
         "common.rkt"
         "server-wxme.rkt"
         (for-syntax racket/base))

(provide run-check-syntax)

;; ---------------------------------------------------------------------------
;; [SECTION] State
;; ---------------------------------------------------------------------------

;; A module a request loads (a language, a program's compile-time code, a
;; library looked up for a blue box) may call `exit`. Ending this process
;; would end the service of every open file, and the IDE would only start it
;; again to load the same module: on the threads that serve requests (each
;; request's own, the workers and what they start) the call fails the
;; request that loaded it.
(define (refuse-exit code)
  (raise (make-exn:fail (format "the program called (exit ~s) while it was loaded" code)
                        (current-continuation-marks))))

;; Request id -> custodian of the running request.
(define active (make-hash))
;; `path` value of a check-syntax request (string, 'null, or #f when the key
;; is absent) -> id of the check syntax running for it.
(define active-by-path (make-hash))
(define active-lock (make-semaphore 1))

(define (with-active-lock thunk) (call-with-semaphore active-lock thunk))

;; Source name -> documentation entries (with their definition tags) of the
;; last check syntax of that source.
(define docs-cache (make-hash))

;; Languages are instantiated here once and attached to each request's own
;; namespace, so repeated requests do not load `racket` again. The namespace
;; shares this module's registry: the libraries the server itself uses (the
;; contract and class systems among them) are then not loaded a second time.
(define-namespace-anchor server-anchor)
(define lib-ns (namespace-anchor->empty-namespace server-anchor))

;; Placeholder character -> PNG bytes of the request being served.
(define current-images (make-parameter (hasheqv)))

(define library-roots
  (for/list ([d (list (find-collects-dir) (find-pkgs-dir) (find-user-pkgs-dir))]
             #:when (path? d))
    (path->string (simplify-path d))))

;; ---------------------------------------------------------------------------
;; [SECTION] Workers
;; ---------------------------------------------------------------------------

;; A thread that runs submitted thunks one at a time. Submitting from the
;; worker's own thread runs the thunk directly, so nested use cannot
;; deadlock. The reply goes through an asynchronous channel: a job whose
;; requester was killed still runs to its end and its worker goes on. The
;; worker takes its first job once `ready` is ready.
(define (make-worker [ready always-evt])
  (define jobs (make-channel))
  (define worker
    (thread
     (lambda ()
       (exit-handler refuse-exit)
       (sync ready)
       (let loop ()
         (match-define (cons thunk reply) (channel-get jobs))
         (async-channel-put
          reply
          (with-handlers ([(lambda (e) #t) (lambda (e) (cons 'raised e))])
            (call-with-values thunk (lambda vs (cons 'values vs)))))
         (loop)))))
  (lambda (thunk)
    (cond
      [(eq? (current-thread) worker) (thunk)]
      [else
       (define reply (make-async-channel))
       (channel-put jobs (cons thunk reply))
       (match (async-channel-get reply)
         [(cons 'raised e) (raise e)]
         [(cons 'values vs) (apply values vs)])])))

;; Posted once the warm-up has instantiated its modules. Reading the
;; documentation loads the same modules, and two threads instantiating one
;; module at the same time break it for good ("cannot re-define a
;; constant"), which silently ends check syntax's documentation thread and
;; leaves every later check waiting. So the docs worker, and the
;; documentation look-ups of check syntax, start only after it.
(define warm-modules (make-semaphore 0))
(define warm-modules-evt (semaphore-peek-evt warm-modules))

;; Made at instantiation, so both belong to the main custodian.
(define on-loader (make-worker))
(define on-docs (make-worker warm-modules-evt))

;; `dynamic-require` in the start-up namespace, through the loader.
(define (lib mod name)
  (on-loader (lambda () (dynamic-require mod name))))

;; A check of a program with pictures makes them on its own thread, while a
;; WXME save may be loading the same drawing libraries on the loader.
(set-picture-library! lib)

;; The modules check syntax's documentation look-ups and the reading of the
;; documentation index load, in the order they load them.
(define warm-up-modules
  '(drracket/private/syncheck/xref
    setup/xref
    scribble/xref
    scribble/blueboxes
    scribble/manual-struct
    racket/serialize
    scribble/core
    scribble/html-properties
    scribble/latex-properties
    scribble/render-struct
    scribble/private/literal-anchor
    scribble/private/manual-class-struct
    setup/infotab
    setup/getinfo))

(define (warm-up)
  (for ([m (in-list warm-up-modules)])
    (with-handlers ([exn:fail? void])
      (on-loader (lambda () (dynamic-require m #f)))))
  (semaphore-post warm-modules)
  ;; Check syntax looks tags up in the cross-reference; the index of every
  ;; documented name (tens of megabytes) only serves documentation search
  ;; and is read by the first one.
  (with-handlers ([exn:fail? void])
    (on-docs (lambda () (force xref-promise) (void)))))

;; ---------------------------------------------------------------------------
;; [SECTION] Requests and cancellation
;; ---------------------------------------------------------------------------

;; A key that is absent or holds JSON null gives the default.
(define (req-ref req key default)
  (define v (hash-ref req key (json-null)))
  (if (eq? v (json-null)) default v))

(define (reply-error id message)
  (hasheq 'id id 'ok #f 'error message))

;; Removes the request's entry and gives its custodian, or #f when the id is
;; not running. Takes and releases the lock.
(define (take-active! id)
  (with-active-lock
   (lambda ()
     (define cust (hash-ref active id #f))
     (when cust (hash-remove! active id))
     cust)))

(define (cancel! id)
  (define cust (take-active! id))
  (when cust
    (emit (reply-error id "cancelled"))
    ;; Shut down while holding the lock: the request thread takes the same
    ;; lock to deregister, and a thread killed inside that section would
    ;; keep the lock for good. One waiting for the lock holds nothing.
    (with-active-lock (lambda () (custodian-shutdown-all cust)))))

;; Memory one request may take, so that a program whose macros allocate
;; without bound cannot take the machine. Past it Racket shuts the request's
;; custodian down, and an allocation that would pass it at once is refused;
;; either way the request is answered with an error and the server goes on.
;; Work the workers do for a request belongs to the main custodian and is not
;; counted. VANDREL_SERVER_REQUEST_MEMORY_MB lowers it.
(define request-memory-mb
  (let ([n (let ([v (getenv "VANDREL_SERVER_REQUEST_MEMORY_MB")]) (and v (string->number v)))])
    (if (and (exact-positive-integer? n) (< n 1024)) n 1024)))

;; VANDREL_SERVER_WXME_READ_DELAY_MS holds each box-file read back that long
;; (at most 10 s), so a test can act while a read is still out.
(define wxme-read-delay-ms
  (let ([n (let ([v (getenv "VANDREL_SERVER_WXME_READ_DELAY_MS")]) (and v (string->number v)))])
    (if (and (exact-positive-integer? n) (<= n 10000)) n 0)))

(define out-of-memory-message
  (format "out of memory: the request needed more than ~a MB and was stopped" request-memory-mb))

(define (dispatch req)
  (define id (hash-ref req 'id #f))
  (define cmd (hash-ref req 'cmd #f))
  (cond
    [(equal? cmd "cancel") (cancel! id)]
    [(not id) (void)]
    [else
     (when (equal? cmd "check-syntax")
       (define path-key (hash-ref req 'path #f))
       (define running
         (with-active-lock (lambda () (hash-ref active-by-path path-key #f))))
       (when running (cancel! running))
       (with-active-lock (lambda () (hash-set! active-by-path path-key id))))
     (define cust (make-custodian))
     ;; A second limit that shuts down only `over`: it tells the limit apart
     ;; from a program that ended its own request thread.
     (define over (make-custodian))
     (when (custodian-memory-accounting-available?)
       (custodian-limit-memory cust (* request-memory-mb 1024 1024) cust)
       (custodian-limit-memory cust (* request-memory-mb 1024 1024) over))
     (hash-set! request-start cust (vector over (current-memory-use) (resident-bytes)))
     (with-active-lock (lambda () (hash-set! active id cust)))
     (semaphore-post request-started)
     (define reply (box #f))
     (define worker
       (parameterize ([current-custodian cust]
                      [exit-handler refuse-exit])
         (thread (lambda () (set-box! reply (serve id cmd req))))))
     ;; The answer is sent from the main custodian: a request thread that
     ;; the limit kills can neither reply nor be trusted to let go of the
     ;; lock.
     (thread (lambda () (finish id cmd req cust over worker reply)))
     (void)]))

;; Racket tests the limits only at a major collection, and that collection
;; copies what lives: a request stopped there has made the process grow by
;; about twice its limit. So while requests run the process is looked at
;; every 50 ms. A request that runs alone is stopped at once when the heap or
;; the resident memory has grown by the limit since it started; with several,
;; a collection lets Racket's accounting find the one over its limit.
(define request-started (make-semaphore 0))

;; Resident memory in bytes, from /proc; 0 where there is none.
(define (resident-bytes)
  (with-handlers ([(lambda (e) #t) (lambda (e) 0)])
    (define m (regexp-match #rx#"VmRSS:[ \t]*([0-9]+) kB"
                            (call-with-input-file "/proc/self/status" port->bytes)))
    (if m (* 1024 (string->number (bytes->string/latin-1 (cadr m)))) 0)))

;; Request custodian -> (vector over heap resident): the custodian whose
;; shutdown marks it as stopped for memory, and the process's memory when it
;; started.
(define request-start (make-weak-hasheq))

(define (watch-request-memory)
  (define limit (* request-memory-mb 1024 1024))
  (let loop ([collected (current-memory-use)])
    (define running (with-active-lock (lambda () (hash-values active))))
    (cond
      [(null? running)
       (semaphore-wait request-started)
       (loop (current-memory-use))]
      [else
       (let drain () (when (semaphore-try-wait? request-started) (drain)))
       (sleep 0.05)
       (define heap (current-memory-use))
       (define start (and (null? (cdr running)) (hash-ref request-start (car running) #f)))
       (cond
         [start
          (when (or (> heap (+ (vector-ref start 1) limit))
                    (> (resident-bytes) (+ (vector-ref start 2) limit)))
            (custodian-shutdown-all (vector-ref start 0))
            (custodian-shutdown-all (car running)))
          (loop collected)]
         [(> heap (+ collected limit))
          (collect-garbage)
          (loop (current-memory-use))]
         [else (loop collected)])])))

(define (serve id cmd req)
  (with-handlers ([exn:fail:out-of-memory? (lambda (e) (reply-error id out-of-memory-message))]
                  [(lambda (e) #t) (lambda (e) (reply-error id (exn->message e)))])
    (define result (handle cmd req))
    (unless (jsexpr? result)
      (error 'server "~a gave a result that is not JSON" cmd))
    (hasheq 'id id 'ok #t 'result result)))

(define (finish id cmd req cust over worker reply)
  (sync (thread-dead-evt worker))
  (define stopped-for-memory? (custodian-shut-down? over))
  ;; A request that was cancelled meanwhile has been answered already.
  (define still-mine?
    (with-active-lock
     (lambda ()
       (define mine? (eq? (hash-ref active id #f) cust))
       (when mine? (hash-remove! active id))
       (for ([k (in-list (for/list ([(k v) (in-hash active-by-path)]
                                    #:when (equal? v id))
                           k))])
         (hash-remove! active-by-path k))
       mine?)))
  (when still-mine?
    (emit (or (unbox reply)
              (reply-error id (if stopped-for-memory?
                                  out-of-memory-message
                                  (format "~a: the request ended without an answer" cmd))))))
  (custodian-shutdown-all cust)
  (custodian-shutdown-all over)
  ;; The expansion of a big file leaves hundreds of megabytes behind, and a
  ;; request stopped at the limit up to the limit; a major collection now
  ;; hands them back before the next request arrives, rather than letting
  ;; the heap grow check by check.
  (when (or stopped-for-memory? (big-check? cmd req)) (collect-garbage))
  (semaphore-post request-ended))

(define big-source-chars 262144)
(define (big-check? cmd req)
  (and (equal? cmd "check-syntax")
       (let ([source (hash-ref req 'source #f)])
         (and (string? source) (> (string-length source) big-source-chars)))))

;; A request's expansion, namespace and results go with its custodian, but
;; the memory they held comes back only at a major collection, which a
;; resting server may not reach for a long time. Once no request runs and
;; the heap has grown well past the last collection, collect.
(define request-ended (make-semaphore 0))
(define collect-growth (* 48 1024 1024))

(define (collect-after-requests)
  (let loop ([after-last (current-memory-use)])
    (semaphore-wait request-ended)
    ;; The ending request's custodian is shut down meanwhile, and a burst
    ;; of requests is waited out.
    (sleep 1)
    (let drain () (when (semaphore-try-wait? request-ended) (drain)))
    (define idle? (zero? (with-active-lock (lambda () (hash-count active)))))
    (cond
      [(and idle? (> (current-memory-use) (+ after-last collect-growth)))
       (collect-garbage)
       (loop (current-memory-use))]
      [else (loop after-last)])))

;; ---------------------------------------------------------------------------
;; [SECTION] The program of a request
;; ---------------------------------------------------------------------------
;; Shared by every command that reads one.

(define (count-newlines s end)
  (for/sum ([c (in-string s 0 end)]) (if (char=? c #\newline) 1 0)))

;; Calls (proc source offset source-name) with the request's program set up:
;; positions and lines that common.rkt converts come out relative to the
;; visible text, after the hidden header.
(define (with-program req proc)
  (define source (string-of-source (hash-ref req 'source #f)))
  (define raw-offset (hash-ref req 'offset #f))
  (define offset (if (exact-nonnegative-integer? raw-offset)
                     (min raw-offset (string-length source))
                     0))
  (define src (make-source-name (req-ref req 'path #f)))
  (define images (decode-source-images (req-ref req 'images #f)))
  (parameterize ([main-source src]
                 [current-images images]
                 [source-offset offset]
                 [source-line-offset (count-newlines source offset)])
    (proc source offset src)))

;; One syntax object read as a module when the text has `#lang` or `module`.
;; The read runs in a namespace of its own: a `#lang` line loads its reader
;; module, and that must not happen in a long-lived namespace outside the
;; loader.
(define (read-program source src)
  (define in (open-source-port source (current-images)))
  (port-count-lines! in)
  (parameterize ([current-namespace (make-base-namespace)])
    (with-module-reading-parameterization
      (lambda () (read-syntax src in)))))

(define (module-language stx)
  (define parts (and (syntax? stx) (syntax->list stx)))
  (and parts
       (>= (length parts) 3)
       (eq? (syntax-e (car parts)) 'module)
       (let ([lang (syntax->datum (caddr parts))])
         (and (module-path? lang) lang))))

(define (directory-of src)
  (or (and (path? src)
           (let-values ([(base name dir?) (split-path src)])
             (and (path? base) base)))
      (current-directory)))

;; Languages named relative to a file are left out of `lib-ns`: it would
;; keep the first version of the user's own language module for good.
(define (shareable-language? lang)
  (or (symbol? lang)
      (and (pair? lang) (eq? (car lang) 'lib))))

(define (fresh-namespace-for lang)
  (define ns (make-base-namespace))
  (cond
    [(and lang (module-path? lang) (shareable-language? lang))
     (with-handlers ([exn:fail? (lambda (e) (make-base-namespace))])
       (on-loader
        (lambda ()
          (parameterize ([current-namespace lib-ns])
            (dynamic-require lang #f))
          (namespace-attach-module lib-ns lang ns)))
       ns)]
    [else ns]))

;; ---------------------------------------------------------------------------
;; [SECTION] Check syntax
;; ---------------------------------------------------------------------------

(define style-prefix "drracket:check-syntax:")

(define (style->string style)
  (define s (format "~a" style))
  (if (string-prefix? s style-prefix)
      (substring s (string-length style-prefix))
      s))

;; Expands to `then` when drracket/check-syntax exports `name`, else to
;; `else`. Newer Rackets have phase-aware method names and report unused
;; binders; 8.7 has neither, and overriding a missing method fails only when
;; the class is created.
(define-syntax (if-check-syntax-has stx)
  (syntax-case stx ()
    [(_ name then else)
     (if (identifier-binding #'name) #'then #'else)]))

(define collector%
  (class (annotations-mixin object%)
    (init-field src offset)
    (super-new)

    (define arrows '())
    (define tooltips '())
    (define colors '())
    (define unused-requires '())
    (define docs '())
    (define jumps '())
    (define definitions '())
    (define require-opens '())

    (define (mine? text) (and text (same-source? text src)))
    (define (vis p) (max 0 (- p offset)))
    (define (span-of a b) (list (vis a) (vis b)))

    (define/override (syncheck:find-source-object stx)
      (and (same-source? (syntax-source stx) src) src))

    (define/override (syncheck:add-arrow/name-dup/pxpy
                      start-text start-left start-right start-px start-py
                      end-text end-left end-right end-px end-py
                      actual? level require-arrow? name-dup?)
      (when (and (mine? start-text) (mine? end-text)
                 (eqv? level 0)
                 (< start-left start-right)
                 (< end-left end-right))
        (set! arrows
              (cons (hasheq 'from (span-of start-left start-right)
                            'to (span-of end-left end-right)
                            'kind (if require-arrow? "imported" "lexical")
                            'actual (and actual? #t))
                    arrows))))

    (define/override (syncheck:add-tail-arrow from-text from-pos to-text to-pos)
      (when (and (mine? from-text) (mine? to-text))
        (set! arrows
              (cons (hasheq 'from (span-of from-pos (add1 from-pos))
                            'to (span-of to-pos (add1 to-pos))
                            'kind "tail"
                            'actual #t)
                    arrows))))

    (define/override (syncheck:add-mouse-over-status text start end str)
      (when (and (mine? text) (< start end))
        (set! tooltips
              (cons (hasheq 'start (vis start) 'end (vis end) 'text (format "~a" str))
                    tooltips))))

    (define/override (syncheck:color-range text start end style)
      (when (and (mine? text) (< start end))
        (add-color! start end (style->string style))))

    (define (add-color! start end style)
      (set! colors (cons (hasheq 'start (vis start) 'end (vis end) 'style style) colors)))

    (define/override (syncheck:add-unused-require text start end)
      (when (mine? text)
        (set! unused-requires (cons (span-of start end) unused-requires))))

    (define/override (syncheck:add-docs-menu text start end key label path definition-tag tag)
      (when (and (mine? text) (< start end))
        (set! docs
              (cons (vector (vis start) (vis end)
                            (hasheq 'start (vis start)
                                    'end (vis end)
                                    'label (format "~a" label)
                                    'path (path->jsexpr path)
                                    'anchor (if tag (format "~a" tag) (json-null)))
                            definition-tag)
                    docs))))

    (define (add-jump! text start end id filename)
      (when (and (mine? text) (< start end))
        (set! jumps
              (cons (hasheq 'start (vis start) 'end (vis end)
                            'path (path->jsexpr filename)
                            'id (format "~a" id))
                    jumps))))

    (define (add-definition! text start end id)
      (when (mine? text)
        (set! definitions
              (cons (hasheq 'start (vis start) 'end (vis end) 'name (format "~a" id))
                    definitions))))

    (if-check-syntax-has
     syncheck:unused-binder
     (begin
       (define/override (syncheck:unused-binder text start end . _)
         (when (mine? text) (add-color! start end "unused-identifier")))
       (define/override (syncheck:add-jump-to-definition/phase-level+space
                         text start end id filename submods . _)
         (add-jump! text start end id filename))
       (define/override (syncheck:add-definition-target/phase-level+space
                         text start end id mods . _)
         (add-definition! text start end id)))
     (begin
       ;; 8.7 reports unused requires through this too; those are kept
       ;; apart in `unused_requires`.
       (define/override (syncheck:add-text-type text start end type)
         (when (and (eq? type 'unused-identifier)
                    (mine? text)
                    (not (member (span-of start end) unused-requires)))
           (add-color! start end "unused-identifier")))
       (define/override (syncheck:add-jump-to-definition text start end id filename submods)
         (add-jump! text start end id filename))
       (define/override (syncheck:add-definition-target text start end id mods)
         (add-definition! text start end id))))

    (define/override (syncheck:add-require-open-menu text start end file)
      (when (mine? text)
        (set! require-opens
              (cons (hasheq 'start (vis start) 'end (vis end) 'path (path->jsexpr file))
                    require-opens))))

    ;; Documentation entries in reported order: start, end, reply object, tag.
    (define/public (doc-entries) (reverse docs))

    (define/public (result errors)
      (hasheq 'arrows (reverse arrows)
              'tooltips (reverse tooltips)
              'colors (reverse colors)
              'unused_requires (reverse unused-requires)
              'docs (map (lambda (d) (vector-ref d 2)) (reverse docs))
              'jumps (reverse jumps)
              'definitions (reverse definitions)
              'require_opens (reverse require-opens)
              'errors errors))))

(define (error->jsexpr e)
  (hasheq 'message (exn->message e)
          'srclocs (if (exn:srclocs? e)
                       (for/list ([s (in-list ((exn:srclocs-accessor e) e))]
                                  #:when (srcloc? s))
                         (srcloc->jsexpr s))
                       '())))

;; Gives the result and the documentation entries with their tags. Every
;; failure, from the read to the end of the traversal, becomes the one entry
;; of `errors`; the annotations found before it stay.
(define (run-check-syntax source offset src)
  (define collector (new collector% [src src] [offset offset]))
  (define dir (directory-of src))
  (define errors
    (with-handlers ([exn:fail:out-of-memory? raise]
                    [(lambda (e) #t) (lambda (e) (list (error->jsexpr e)))])
      (define stx
        (parameterize ([current-load-relative-directory dir])
          (read-program source src)))
      (when (eof-object? stx)
        (error 'check-syntax "the program is empty"))
      (define ns (fresh-namespace-for (module-language stx)))
      (parameterize ([current-annotations collector]
                     [current-namespace ns]
                     [current-load-relative-directory dir]
                     [current-directory dir]
                     [error-print-source-location #f]
                     [current-output-port (open-output-nowhere)])
        (sync warm-modules-evt)
        (define-values (expanded-expression expansion-completed)
          (make-traversal ns dir))
        (expanded-expression (expand stx))
        (expansion-completed))
      '()))
  (values (send collector result errors) (send collector doc-entries)))

(define (check-syntax req)
  (with-program req
    (lambda (source offset src)
      (define-values (result entries) (run-check-syntax source offset src))
      (hash-set! docs-cache src entries)
      result)))

;; ---------------------------------------------------------------------------
;; [SECTION] Documentation: the cross-reference, blue boxes and search
;; ---------------------------------------------------------------------------
;; Everything below that touches the cross-reference runs on the docs worker,
;; and only there are these promises forced.

(define xref-promise
  (delay ((lib 'setup/xref 'make-collections-xref))))
(define blueboxes-cache
  (delay ((lib 'scribble/blueboxes 'make-blueboxes-cache) #t)))

;; Path and anchor of a tag, or #f and #f. Runs on the docs worker.
(define (tag->path+anchor tag)
  (with-handlers ([exn:fail? (lambda (e) (values #f #f))])
    ((lib 'scribble/xref 'xref-tag->path+anchor) (force xref-promise) tag)))

(define (tag->doc tag)
  (on-docs
   (lambda ()
     (define-values (path anchor) (tag->path+anchor tag))
     (if path
         (hasheq 'path (path->jsexpr path)
                 'anchor (if anchor (format "~a" anchor) (json-null)))
         (json-null)))))

(define (nbsp->space s) (string-replace s "\u00A0" " "))

(define (bluebox-for-tag tag)
  (define strs
    (on-docs
     (lambda ()
       (with-handlers ([exn:fail? (lambda (e) #f)])
         ((lib 'scribble/blueboxes 'fetch-blueboxes-strs)
          tag #:blueboxes-cache (force blueboxes-cache))))))
  (and (pair? strs)
       (hasheq 'kind (car strs)
               'lines (map nbsp->space (cdr strs))
               'doc (tag->doc tag))))

(define delimiters (string->list "()[]{}\",'`;"))
(define (delimiter? c) (or (char-whitespace? c) (memv c delimiters)))

;; The identifier around `pos` in `text`, or #f.
(define (identifier-at text pos)
  (define len (string-length text))
  (and (<= 0 pos len)
       (let* ([start (let loop ([i pos])
                       (if (and (> i 0) (not (delimiter? (string-ref text (sub1 i)))))
                           (loop (sub1 i))
                           i))]
              [end (let loop ([i pos])
                     (if (and (< i len) (not (delimiter? (string-ref text i))))
                         (loop (add1 i))
                         i))])
         (and (< start end) (substring text start end)))))

(define (program-language source src)
  (or (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
        (parameterize ([current-load-relative-directory (directory-of src)])
          (module-language (read-program source src))))
      'racket))

;; The documentation tag of `name` as the program's language binds it.
(define (tag-for-name name source src)
  (define lang (program-language source src))
  (define binding
    (with-handlers ([exn:fail? (lambda (e) #f)])
      (parameterize ([current-namespace (fresh-namespace-for lang)]
                     [current-load-relative-directory (directory-of src)])
        (namespace-require lang)
        (identifier-binding (namespace-symbol->identifier (string->symbol name))))))
  (and (pair? binding)
       (on-docs
        (lambda ()
          (with-handlers ([exn:fail? (lambda (e) #f)])
            ((lib 'scribble/xref 'xref-binding->definition-tag)
             (force xref-promise) binding #f))))))

(define (lookup-bluebox-by-name name source src)
  (define tag (tag-for-name name source src))
  (or (and tag (bluebox-for-tag tag)) (json-null)))

(define (bluebox req)
  (with-program req
    (lambda (source offset src)
      (define pos (req-ref req 'pos (json-null)))
      (define name (req-ref req 'name (json-null)))
      (cond
        [(string? name) (lookup-bluebox-by-name name source src)]
        [(and (exact-nonnegative-integer? pos) (eq? name (json-null)))
         (define entries
           (or (hash-ref docs-cache src #f)
               (let-values ([(result entries) (run-check-syntax source offset src)])
                 (hash-set! docs-cache src entries)
                 entries)))
         (define hit
           (for/first ([d (in-list entries)]
                       #:when (and (<= (vector-ref d 0) pos) (< pos (vector-ref d 1))))
             d))
         (or (and hit (vector-ref hit 3) (bluebox-for-tag (vector-ref hit 3)))
             (let ([id (identifier-at (substring source offset) pos)])
               (if id (lookup-bluebox-by-name id source src) (json-null))))]
        [else (json-null)]))))

;; The kind of an index entry's description: the `kind` of the extras when
;; the description carries them (newer Rackets), else by its structure type.
;; Looked up once; runs on the docs worker.
(define kind-rules-promise
  (delay
   (let ()
    (define (ms name) (lib 'scribble/manual-struct name))
    (define star?
      (on-loader
       (lambda () (dynamic-require 'scribble/manual-struct 'exported-index-desc*? (lambda () #f)))))
    (cons
     (and star? (cons star? (ms 'exported-index-desc*-extras)))
     (for/list ([rule (in-list '((procedure-index-desc? . "procedure")
                                 (form-index-desc? . "syntax")
                                 (struct-index-desc? . "struct")
                                 (thing-index-desc? . "value")
                                 (module-path-index-desc? . "module")
                                 (class-index-desc? . "class")))])
       (cons (ms (car rule)) (cdr rule)))))))

(define (desc-kind desc)
  (define star (car (force kind-rules-promise)))
  (define rules (cdr (force kind-rules-promise)))
  (define extras (and star ((car star) desc) ((cdr star) desc)))
  (define kind (and (hash? extras) (hash-ref extras 'kind #f)))
  (or (and (string? kind) kind)
      (for/first ([rule (in-list rules)] #:when ((car rule) desc)) (cdr rule))
      "other"))

;; One searchable index entry, worked out once: the name and its lower-case
;; form, whether it is a core binding, the libraries, the kind and the tag.
(struct search-entry (name lower core? libs kind tag))

(define search-table-promise
  (delay
   (let ()
    (define exported? (lib 'scribble/manual-struct 'exported-index-desc?))
    (define exported-name (lib 'scribble/manual-struct 'exported-index-desc-name))
    (define from-libs (lib 'scribble/manual-struct 'exported-index-desc-from-libs))
    (define entry-desc (lib 'scribble/xref 'entry-desc))
    (define entry-words (lib 'scribble/xref 'entry-words))
    (define entry-tag (lib 'scribble/xref 'entry-tag))
    ;; The index itself is not kept: the table holds what search needs.
    (for/vector ([e (in-list ((lib 'scribble/xref 'xref-index) (force xref-promise)))])
      (define desc (entry-desc e))
      (define exp? (exported? desc))
      (define name (if exp?
                       (format "~a" (exported-name desc))
                       (string-join (map (lambda (w) (format "~a" w)) (entry-words e)) " ")))
      (define libs (if exp? (from-libs desc) '()))
      (search-entry name
                    (string-downcase name)
                    (and (or (member 'racket/base libs) (member 'racket libs)) #t)
                    (map (lambda (l) (format "~s" l)) libs)
                    (desc-kind desc)
                    (entry-tag e))))))

(define (docs-search req)
  (define query (string-downcase (string-trim (format "~a" (req-ref req 'query "")))))
  (define raw-limit (hash-ref req 'limit #f))
  (define limit (if (exact-positive-integer? raw-limit) raw-limit 50))
  (cond
    [(string=? query "") '()]
    [else
     (define table (on-docs (lambda () (force search-table-promise))))
     (define scored
       (for*/list ([e (in-vector table)]
                   [score (in-value (let ([n (search-entry-lower e)])
                                      (cond
                                        [(string=? n query) 0]
                                        [(string-prefix? n query) 1]
                                        [(string-contains? n query) 2]
                                        [else #f])))]
                   #:when score)
         (cons (+ (* 2 score) (if (search-entry-core? e) 0 1)) e)))
     (define ranked
       (sort scored
             (lambda (a b)
               (or (< (car a) (car b))
                   (and (= (car a) (car b))
                        (< (string-length (search-entry-name (cdr a)))
                           (string-length (search-entry-name (cdr b)))))))))
     (define hits (map cdr (if (> (length ranked) limit) (take ranked limit) ranked)))
     (on-docs
      (lambda ()
        (for/list ([e (in-list hits)])
          (define-values (path anchor) (tag->path+anchor (search-entry-tag e)))
          (hasheq 'name (search-entry-name e)
                  'libs (search-entry-libs e)
                  'kind (search-entry-kind e)
                  'path (if path (path->jsexpr path) (json-null))
                  'anchor (if (and path anchor) (format "~a" anchor) (json-null))))))]))

;; ---------------------------------------------------------------------------
;; [SECTION] Completions
;; ---------------------------------------------------------------------------

(define (language->module-path v)
  (define datum
    (and (string? v)
         (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
           (read (open-input-string v)))))
  (if (and datum (module-path? datum)) datum 'racket))

;; Runs on the loader.
(define (completions req)
  (define lang (language->module-path (req-ref req 'language "racket")))
  (parameterize ([current-namespace lib-ns])
    (dynamic-require lang #f)
    (define-values (variables syntax) (module->exports lang))
    (define names
      (for*/list ([exports (in-list (list variables syntax))]
                  [phase+names (in-list exports)]
                  #:when (eqv? (car phase+names) 0)
                  [export (in-list (cdr phase+names))])
        (symbol->string (car export))))
    (sort (remove-duplicates names) string<?)))

;; ---------------------------------------------------------------------------
;; [SECTION] Macro steps, module graphs and jump targets
;; ---------------------------------------------------------------------------
;; Macro steps and module graphs run on their request thread, so they can
;; be cancelled.

;; Macro steps -----------------------------------------------------------------

(define macro-step-limit 400)

;; The macro stepper's functions, taken once through the loader.
(define stepper-promise
  (delay
   (let ([steps 'macro-debugger/model/steps])
     (hasheq 'trace* (lib 'macro-debugger/model/trace 'trace*)
             'reductions (lib 'macro-debugger/model/reductions 'reductions)
             'macro-policy (lib 'macro-debugger/model/reductions-config 'macro-policy)
             'policy->predicate (lib 'macro-debugger/model/hiding-policies 'policy->predicate)
             'step? (lib steps 'step?)
             'misstep? (lib steps 'misstep?)
             'protostep-type (lib steps 'protostep-type)
             'protostep-s1 (lib steps 'protostep-s1)
             'step-s2 (lib steps 'step-s2)
             'state-foci (lib steps 'state-foci)
             'step-term1 (lib steps 'step-term1)
             'step-term2 (lib steps 'step-term2)
             'misstep-exn (lib steps 'misstep-exn)
             'misstep-term1 (lib steps 'misstep-term1)
             'step-type->string (lib steps 'step-type->string)))))

;; The term stripped to a datum and printed at `width`, with the ranges of
;; its foci. A pair focus is highlighted as it is; an atom focus is replaced
;; by a placeholder symbol standing for it, so equal atoms elsewhere in the
;; term are not highlighted too.
(define (render-term stx foci width)
  (define focus? (let ([set (make-hasheq)])
                   (for ([f (in-list foci)]) (hash-set! set f #t))
                   (lambda (v) (hash-ref set v #f))))
  (define highlights (make-hasheq))
  (define datum
    (strip-with-highlights stx focus? highlights
                           (lambda (v strip) (if (box? v) (box (strip (unbox v))) v))))
  (pretty-with-highlights datum highlights width))

;; The first term a syntax error names, printed at `width` with no foci;
;; "" where it names none.
(define (failing-use e width)
  (define exprs (if (exn:fail:syntax? e) (exn:fail:syntax-exprs e) '()))
  (if (and (pair? exprs) (syntax? (car exprs)))
      (render-term (car exprs) '() width)
      (values "" '())))

(define (macro-steps req)
  (define raw-width (hash-ref req 'width #f))
  (define width (if (exact-positive-integer? raw-width) raw-width 80))
  (define all? (equal? (req-ref req 'policy "standard") "all"))
  ;; Forced on the loader, so two requests never force it at once.
  (define f (on-loader (lambda () (force stepper-promise))))
  (define (fn name) (hash-ref f name))
  (with-program req
    (lambda (source offset src)
      (define dir (directory-of src))
      (define stx
        (parameterize ([current-load-relative-directory dir])
          (read-program source src)))
      (when (eof-object? stx)
        (error 'macro-steps "the program is empty"))
      (define ns (fresh-namespace-for (module-language stx)))
      (define deriv
        (parameterize ([current-namespace ns]
                       [current-load-relative-directory dir]
                       [current-directory dir]
                       [current-output-port (open-output-nowhere)])
          (define-values (result events derivp) ((fn 'trace*) stx))
          (force derivp)))
      (define steps
        (parameterize ([(fn 'macro-policy)
                        (if all?
                            (lambda (id) #t)
                            ((fn 'policy->predicate) 'standard))])
          ((fn 'reductions) deriv)))
      (define kept
        (for/list ([s (in-list steps)]
                   #:when (or ((fn 'misstep?) s)
                              (and ((fn 'step?) s)
                                   (not (eq? ((fn 'protostep-type) s) 'resolve-variable)))))
          s))
      (define (render stx state)
        (render-term stx ((fn 'state-foci) state) width))
      (for/list ([s (in-list (if (> (length kept) macro-step-limit)
                                 (take kept macro-step-limit)
                                 kept))])
        (define-values (before foci-before)
          (cond
            [(not ((fn 'misstep?) s)) (render ((fn 'step-term1) s) ((fn 'protostep-s1) s))]
            [(let ([term ((fn 'misstep-term1) s)]) (and (syntax? term) (syntax-e term)))
             (render ((fn 'misstep-term1) s) ((fn 'protostep-s1) s))]
            ;; A failure with no term of its own (the library gives a
            ;; syntax #f) shows the use the error names, or nothing.
            [else (failing-use ((fn 'misstep-exn) s) width)]))
        (cond
          [((fn 'misstep?) s)
           (hasheq 'type "error"
                   'name (exn->message ((fn 'misstep-exn) s))
                   'before before 'foci_before foci-before
                   'after "" 'foci_after '())]
          [else
           (define-values (after foci-after)
             (render ((fn 'step-term2) s) ((fn 'step-s2) s)))
           (define type ((fn 'protostep-type) s))
           (hasheq 'type (format "~a" type)
                   'name ((fn 'step-type->string) type)
                   'before before 'foci_before foci-before
                   'after after 'foci_after foci-after)])))))

;; Module graphs ---------------------------------------------------------------

(define module-graph-limit 2000)

(define (resolved-base name) (if (pair? name) (car name) name))

;; A primitive module (named by a symbol), or a file of the installation or
;; the user's packages.
(define (library-module? resolved)
  (define base (resolved-base (resolved-module-path-name resolved)))
  (or (symbol? base)
      (let ([text (path->string base)])
        (for/or ([root (in-list library-roots)]) (string-prefix? text root)))))

(define (resolved->module-path resolved)
  (define name (resolved-module-path-name resolved))
  (define (one v) (if (path? v) v `(quote ,v)))
  (if (pair? name)
      `(submod ,(one (car name)) ,@(cdr name))
      (one name)))

;; An import's resolved name. Imports are relative to the importing module
;; (a library's "private/x.rkt" is its own), not to the current directory.
(define (import->resolved mpi from dir)
  (define name (resolved-module-path-name from))
  (define base (let ([b (resolved-base name)])
                 (if (path? b) b (build-path dir (format "~a" b)))))
  (define rel-to (if (pair? name) `(submod ,base ,@(cdr name)) base))
  (define r (resolve-module-path-index mpi rel-to))
  (define (norm v) (if (path? v) (simplify-path v) v))
  (make-resolved-module-path
   (if (pair? r)
       (let ([parts (cons (norm (cadr r)) (cddr r))])
         (if (null? (cdr parts)) (car parts) parts))
       (norm r))))

(define (resolved->node resolved lib?)
  (define name (resolved-module-path-name resolved))
  (define base (resolved-base name))
  (cond
    [(path? base)
     (define-values (dir file dir?) (split-path base))
     (hasheq 'path (path->string base)
             'label (string-join (cons (path->string file)
                                       (if (pair? name) (map (lambda (s) (format "~a" s)) (cdr name)) '()))
                                 " ")
             'lib lib?)]
    [else (hasheq 'path (json-null) 'label (format "~a" name) 'lib lib?)]))

;; Declares the root module in the current namespace without running it
;; and gives its resolved name.
(define (declare-root source src)
  (cond
    [(string=? source "")
     (unless (path? src) (error 'module-graph "no file"))
     (module-declared? src #t)
     (make-resolved-module-path src)]
    [else
     (define stx (read-program source src))
     (when (eof-object? stx) (error 'module-graph "the program is empty"))
     (define checked (check-module-form stx 'ignored (and (path? src) src)))
     (parameterize ([current-module-declare-name (make-resolved-module-path src)])
       (eval checked))
     (make-resolved-module-path src)]))

(define (module-graph req)
  (define include-libs? (and (req-ref req 'include_libs #f) #t))
  (with-program req
    (lambda (source offset src)
      (define dir (directory-of src))
      (parameterize ([current-namespace (make-base-namespace)]
                     [current-load-relative-directory dir]
                     [current-directory dir]
                     [current-output-port (open-output-nowhere)])
        (define root (declare-root source src))
        (define numbers (make-hash))  ; resolved name -> node number
        (define nodes '())            ; reversed
        (define edges '())            ; reversed
        (define edge-set (make-hash))
        (define (number-of resolved)
          (hash-ref! numbers (resolved-module-path-name resolved)
                     (lambda ()
                       ;; The user's own program is never a library, even
                       ;; when unsaved and so named by a symbol.
                       (define lib? (and (not (eq? resolved root)) (library-module? resolved)))
                       (set! nodes (cons (resolved->node resolved lib?) nodes))
                       (hash-count numbers))))
        (let visit ([resolved root])
          (define from (number-of resolved))
          (when (< (hash-count numbers) module-graph-limit)
            (define imports
              (with-handlers ([exn:fail? (lambda (e) '())])
                (module->imports (resolved->module-path resolved))))
            (for* ([phase+mods (in-list imports)]
                   [mpi (in-list (cdr phase+mods))])
              (define target
                (with-handlers ([exn:fail? (lambda (e) #f)])
                  (import->resolved mpi resolved dir)))
              (when (and target (or include-libs? (not (library-module? target))))
                (define known? (hash-has-key? numbers (resolved-module-path-name target)))
                (define to (number-of target))
                (define edge (list from to))
                (unless (hash-ref edge-set edge #f)
                  (hash-set! edge-set edge #t)
                  (set! edges (cons edge edges)))
                (unless known? (visit target))))))
        (hasheq 'nodes (reverse nodes) 'edges (reverse edges))))))

;; Jump targets ----------------------------------------------------------------

;; The length of DrRacket's three-line metadata header at the start of a
;; file, or 0.
(define (drracket-header-length text)
  (define m (regexp-match #rx"^;;[^\n]*\n;;[^\n]*\n#reader[^\n]*\n" text))
  (if m (string-length (car m)) 0))

(define (jump-target req)
  (define path (req-ref req 'path #f))
  (define name (format "~a" (req-ref req 'name "")))
  (unless (and (string? path) (file-exists? path))
    (error 'jump-target "no such file: ~a" path))
  (define text (call-with-input-file path port->string))
  (define header (drracket-header-length text))
  (define src (make-source-name path))
  (parameterize ([main-source src]
                 [current-images (hasheqv)]
                 [source-offset header]
                 [source-line-offset (count-newlines text header)])
    (define-values (result entries) (run-check-syntax text header src))
    (define hit
      (for/first ([d (in-list (hash-ref result 'definitions))]
                  #:when (equal? (hash-ref d 'name) name))
        d))
    (cond
      [hit
       (define pos (hash-ref hit 'start))
       (define end (min (string-length text) (+ header pos)))
       (hasheq 'pos pos
               'header_length header
               'line (add1 (- (count-newlines text end) (count-newlines text header))))]
      [else (json-null)])))

;; ---------------------------------------------------------------------------
;; [SECTION] The command table
;; ---------------------------------------------------------------------------
;; The WXME handlers run on the loader because they instantiate `wxme`,
;; `racket/snip` and `racket/draw`; only wxme-write loads racket/gui/base,
;; which needs a display, so everything else keeps working without one.

(define commands
  (hash "check-syntax" check-syntax
        "bluebox" bluebox
        "docs-search" docs-search
        "completions" (lambda (req) (on-loader (lambda () (completions req))))
        "macro-steps" macro-steps
        "module-graph" module-graph
        "jump-target" jump-target
        "wxme-read" (lambda (req)
                      (sleep (/ wxme-read-delay-ms 1000.0))
                      (on-loader (lambda () (wxme-read (req-ref req 'path #f)))))
        "wxme-write" (lambda (req)
                       (define path (hash-ref req 'path (json-null)))
                       (define text (hash-ref req 'text #f))
                       (define images (req-ref req 'images #f))
                       (on-loader (lambda () (wxme-write path text images))))))

(define (handle cmd req)
  (define handler (hash-ref commands cmd #f))
  (if handler
      (handler req)
      (error 'server "unknown command: ~a" cmd)))

;; ---------------------------------------------------------------------------
;; [SECTION] Main
;; ---------------------------------------------------------------------------

;; Started with the workers, so anything that checks programs (the reading
;; loop below, or a program that requires this module for
;; `run-check-syntax`) gets its documentation.
(void (thread warm-up))
(void (thread collect-after-requests))
(void (thread watch-request-memory))

(define (main)
  (define in (current-input-port))
  (let loop ()
    (define req (read-command in))
    (unless (eof-object? req)
      (dispatch req)
      (loop)))
  (exit 0))

(module+ main
  (main))
