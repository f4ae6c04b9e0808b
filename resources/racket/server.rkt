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
;; Sections: state; workers; requests and cancellation; the program of a
;; request; check syntax; documentation (blue boxes, search); completions;
;; macro steps, module graphs, jump targets and WXME files; the command
;; table; main.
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
         net/base64
         setup/dirs
         drracket/check-syntax
         "common.rkt"
         (for-syntax racket/base))

(provide run-check-syntax)

;; ---------------------------------------------------------------------------
;; State
;; ---------------------------------------------------------------------------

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
;; namespace, so repeated requests do not load `racket` again.
(define lib-ns (make-base-namespace))

;; Placeholder character -> PNG bytes of the request being served.
(define current-images (make-parameter (hasheqv)))

(define library-roots
  (for/list ([d (list (find-collects-dir) (find-pkgs-dir) (find-user-pkgs-dir))]
             #:when (path? d))
    (path->string (simplify-path d))))

;; ---------------------------------------------------------------------------
;; Workers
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
  (with-handlers ([exn:fail? void])
    (on-docs (lambda () (force index-promise) (force search-table-promise) (void)))))

;; ---------------------------------------------------------------------------
;; Requests and cancellation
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
     (with-active-lock (lambda () (hash-set! active id cust)))
     (parameterize ([current-custodian cust])
       (thread (lambda () (serve id cmd req cust))))
     (void)]))

(define (serve id cmd req cust)
  (define reply
    (with-handlers ([(lambda (e) #t) (lambda (e) (reply-error id (exn->message e)))])
      (define result (handle cmd req))
      (unless (jsexpr? result)
        (error 'server "~a gave a result that is not JSON" cmd))
      (hasheq 'id id 'ok #t 'result result)))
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
  (when still-mine? (emit reply))
  (custodian-shutdown-all cust))

;; ---------------------------------------------------------------------------
;; The program of a request (shared by every command that reads one)
;; ---------------------------------------------------------------------------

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
;; Check syntax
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
    (with-handlers ([(lambda (e) #t) (lambda (e) (list (error->jsexpr e)))])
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
;; Documentation: the cross-reference, blue boxes and search
;; ---------------------------------------------------------------------------
;; Everything below that touches the cross-reference runs on the docs worker,
;; and only there are these promises forced.

(define xref-promise
  (delay ((lib 'setup/xref 'make-collections-xref))))
(define index-promise
  (delay ((lib 'scribble/xref 'xref-index) (force xref-promise))))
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
    (for/vector ([e (in-list (force index-promise))])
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
;; Completions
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
;; Macro steps, module graphs, jump targets and WXME files
;; ---------------------------------------------------------------------------
;; Not served yet: "macro-steps", "module-graph", "jump-target", "wxme-read"
;; and "wxme-write" answer the unknown-command error until their handlers
;; are added here and to the command table. The WXME handlers run on the
;; loader, and only wxme-write may load racket/gui/base, so the server keeps
;; starting without a display.

;; ---------------------------------------------------------------------------
;; The command table
;; ---------------------------------------------------------------------------

(define commands
  (hash "check-syntax" check-syntax
        "bluebox" bluebox
        "docs-search" docs-search
        "completions" (lambda (req) (on-loader (lambda () (completions req))))))

(define (handle cmd req)
  (define handler (hash-ref commands cmd #f))
  (if handler
      (handler req)
      (error 'server "unknown command: ~a" cmd)))

;; ---------------------------------------------------------------------------
;; Main
;; ---------------------------------------------------------------------------

;; Started with the workers, so anything that checks programs (the reading
;; loop below, or a program that requires this module for
;; `run-check-syntax`) gets its documentation.
(void (thread warm-up))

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
