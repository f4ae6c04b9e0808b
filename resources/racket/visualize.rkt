#lang racket/base
;; Execution recorder used by the runner in mode "visualize". The fully
;; expanded program is annotated so that code from the user's own file
;; reports calls, returns, questions, definitions and assignments; each report
;; becomes one "viz-step" snapshot of the shadow call stack, the globals and
;; every value reachable from them. Heap objects keep one id for the whole run
;; and are sent again only when their contents change.
;;
;; [SECTION] Configuration and state
;; [SECTION] Which code is the user's
;; [SECTION] Annotation
;; [SECTION] Procedures inserted into the program
;; [SECTION] Snapshots
;; [SECTION] Values and heap objects
;; [SECTION] Starting and finishing
(require racket/list
         racket/string
         syntax/kerncase
         "common.rkt")

(provide viz-annotate
         viz-place-key
         viz-recording?
         viz-annotate-top
         viz-start!
         viz-finish!
         set-viz-emitter!
         set-viz-image-encoder!
         set-viz-max-steps!
         viz-note-output!
         viz-note-result!)

;; ---------------------------------------------------------------------------
;; [SECTION] Configuration and state
;; ---------------------------------------------------------------------------

(define emitter emit)
(define image-encoder (lambda (v) #f))
(define max-steps 1500)

(define (set-viz-emitter! f) (set! emitter f))
(define (set-viz-image-encoder! f) (set! image-encoder f))
(define (set-viz-max-steps! n) (set! max-steps n))

;; Annotation state: replaced for each annotated program or top-level form,
;; except the structure field names, which only grow.
(define source #f)
(define source-text "")
(define user-locals '())
(define struct-fields (make-hash (list (cons "posn" '("x" "y")))))
(define scope (make-parameter '()))
;; Source comparisons may touch the file system; expanded code repeats the
;; same few sources many times.
(define same-source-cache (make-hash))

;; One running user call.
;; `written` keeps the frame's last snapshot part (a `written`) or #f.
(struct frame (name args [locals #:mutable] pos span [replaced? #:mutable] [done #:mutable]
                    [written #:mutable #:auto])
  #:auto-value #f)
;; A frame's part of the last snapshot: what it was made from, the part and
;; its JSON text. `atomic?`: every value in it is shown inline, so the same
;; values give the same part without describing them again.
(struct written (arg-values locals local-values done replaced? atomic? js text))

(define stack '())             ; newest first
(define globals '())           ; (name . getter), newest first
(define current-site #f)       ; (vector pos span tail?) of the last user application, or #f
(define user-procs (make-weak-hasheq))
(define pending-evals '())     ; (vector pos span args value), newest first
(define running-prims '())     ; positions, innermost first
(define top-done '())          ; (vector pos span value), newest first
(define pending-output (open-output-string))
(define recording? #f)
(define step-count 0)
(define truncated? #f)
(define object-ids (make-weak-hasheq))
(define next-id 1)
(define sent (make-hasheqv))   ; id -> content last sent
(define object-budget 600)

(define max-pending-evals 32)
(define max-done 40)           ; kept behind a new entry, so lists hold 41
(define max-items 60)
(define max-text 60)

;; ---------------------------------------------------------------------------
;; [SECTION] Which code is the user's
;; ---------------------------------------------------------------------------

;; Teaching languages rebuild user code through macros, so originality is no
;; guide: code is the user's when the file holds it at that location.
(define (from-user-file? stx)
  (and (syntax? stx)
       (syntax-position stx)
       (syntax-span stx)
       (let ([src (syntax-source stx)])
         (hash-ref! same-source-cache src (lambda () (same-source? src source))))))

(define (user-text stx)
  (and (from-user-file? stx)
       (let* ([start (sub1 (syntax-position stx))]
              [end (+ start (syntax-span stx))])
         (and (>= start 0)
              (<= end (string-length source-text))
              (substring source-text start end)))))

(define (pos-of stx) (and (from-user-file? stx) (syntax-position stx)))
(define (span-of stx) (if (from-user-file? stx) (syntax-span stx) 0))

(define (id-name id) (symbol->string (syntax-e id)))

(define (user-syntax? id)
  (and (identifier? id)
       (or (equal? (user-text id) (id-name id))
           (for/or ([l (in-list user-locals)]) (free-identifier=? id l)))))

(define ws "[ \t\n\r\f\v]")

;; The teaching languages rename the names of a `local` and drop their
;; location; such a name is the user's when the text around its right-hand
;; side is the definition that wrote it.
(define (note-user-locals! clauses)
  (for ([c (in-list clauses)])
    (define ids (car c))
    (define rhs (cdr c))
    (when (and (= (length ids) 1) (not (syntax-position (car ids))))
      (define t (user-text rhs))
      (when t
        (define name (regexp-quote (id-name (car ids))))
        (define start (sub1 (syntax-position rhs)))
        (when (or (regexp-match?
                   (regexp (string-append "^[[(]define" ws "+[[(]?" name "(" ws "|[])])"))
                   t)
                  (regexp-match?
                   (regexp (string-append "[[(]define" ws "+" name ws "+$"))
                   (substring source-text (max 0 (- start 200)) start)))
          (set! user-locals (cons (car ids) user-locals)))))))

(define (flatten-ids v)
  (cond
    [(identifier? v) (list v)]
    [(syntax? v) (flatten-ids (syntax-e v))]
    [(pair? v) (append (flatten-ids (car v)) (flatten-ids (cdr v)))]
    [else '()]))

(define (user-function? lam name)
  (or (and name (user-syntax? name))
      (let ([t (user-text lam)])
        (and t (regexp-match? #rx"^[[(](lambda|λ)[ \n\t\r]" t)))
      ;; A lambda inside a body can lose its location in the teaching
      ;; languages' expansion but keeps where it came from.
      (for/or ([id (in-list (flatten-ids (syntax-property lam 'origin)))])
        (and (memq (syntax-e id) '(lambda λ)) (user-syntax? id)))))

(define (quoted-literal? stx)
  (kernel-syntax-case stx #f
    [(quote _) #t]
    [_ #f]))

(define (question? stx)
  (define t (user-text stx))
  (and t
       (not (quoted-literal? stx))
       (not (regexp-match? #rx"^\\[" t))
       (not (regexp-match?
             #rx"^\\((cond|if|and|or|when|unless|define|define-struct|local|let|let\\*|letrec)[ \n\t\r]"
             t))))

;; The teaching languages wrap `cond` questions as (verify-boolean q ...).
(define (question-site test)
  (cond
    [(question? test) test]
    [else
     (kernel-syntax-case test #f
       [(#%plain-app f a . _)
        (and (identifier? #'f)
             (eq? (syntax-e #'f) 'verify-boolean)
             (question? #'a)
             #'a)]
       [_ #f])]))

(define (definition-text? t)
  (regexp-match?
   #rx"^\\((define|define-struct|define-values|define-syntax|define-syntax-rule|struct|define-record-procedures|define-datatype|check-expect|check-within|check-error|check-random|check-satisfied|check-member-of|check-range)[] \n\t\r)]"
   t))

;; Field names of the program's own structure definitions, from the text as
;; read (the expansion no longer says which names were fields).
(define (collect-struct-fields! stx)
  (define (field-name f)
    (cond
      [(identifier? f) (id-name f)]
      [(syntax->list f)
       => (lambda (l) (and (pair? l) (identifier? (car l)) (id-name (car l))))]
      [else #f]))
  (let walk ([s stx])
    (define l (and (syntax? s) (syntax->list s)))
    (when l
      (when (and (>= (length l) 3)
                 (identifier? (car l))
                 (memq (syntax-e (car l)) '(define-struct struct define-record)))
        (define name-part (cadr l))
        (define name
          (cond
            [(identifier? name-part) name-part]
            [(syntax->list name-part)
             => (lambda (p) (and (pair? p) (identifier? (car p)) (car p)))]
            [else #f]))
        (define fields (syntax->list (caddr l)))
        (when (and name fields)
          (hash-set! struct-fields (id-name name) (filter values (map field-name fields)))))
      (for-each walk l))))

;; ---------------------------------------------------------------------------
;; [SECTION] Annotation
;; ---------------------------------------------------------------------------

(define (rebuild stx datum) (datum->syntax stx datum stx stx))

;; The recorder's procedures go into the code as values: the program's
;; namespace has no instance of this module to refer to.
(define (q v) (datum->syntax #f (list (quote-syntax quote) v)))

;; Each application of the user's code marks its place, as errortrace's
;; marks do (the expression, source, line, column, position, span): an
;; error of the recorded run is reported where it was raised, not at the
;; enclosing form Racket's own stack trace names.
(define viz-place-key (make-continuation-mark-key 'viz-place))

(define (place-mark stx text)
  (define datum
    (with-handlers ([(lambda (e) #t) (lambda (e) (syntax->datum stx))])
      (read (open-input-string text))))
  (list datum (syntax-source stx) (syntax-line stx) (syntax-column stx)
        (syntax-position stx) (syntax-span stx)))

(define (getter-list ids)
  #`(#%plain-app #,(q list)
                 #,@(for/list ([id (in-list ids)])
                      #`(#%plain-app #,(q cons) #,(q (id-name id)) (#%plain-lambda () #,id)))))

(define (setup! source-name original text)
  (set! source source-name)
  (set! source-text (if (string? text) text ""))
  (set! user-locals '())
  (hash-clear! same-source-cache)
  (collect-struct-fields! original))

(define (viz-annotate expanded source-name original text)
  (setup! source-name original text)
  (kernel-syntax-case expanded #f
    [(module name lang mb)
     (kernel-syntax-case #'mb #f
       [(#%plain-module-begin . forms)
        (let ([m (syntax->list expanded)]
              [b (syntax->list #'mb)])
          (rebuild expanded
                   (list (car m) (cadr m) (caddr m)
                         (rebuild #'mb (cons (car b) (map annotate-top (cdr b)))))))]
       [_ expanded])]
    [_ expanded]))

(define (viz-annotate-top expanded source-name original text)
  (setup! source-name original text)
  (annotate-top expanded))

(define (annotate-top stx)
  (kernel-syntax-case stx #f
    [(define-values ids rhs)
     (let* ([parts (syntax->list stx)]
            [ids (syntax->list #'ids)]
            [shown (filter user-syntax? ids)]
            [rhs* (annotate-expr #'rhs (and (= (length ids) 1) (car ids)) #f)]
            [def* (rebuild stx (list (car parts) (cadr parts) rhs*))])
       (if (null? shown)
           def*
           #`(begin #,def*
                    (#%plain-app #,(q viz-define!) #,(getter-list shown)
                                 #,(q (pos-of (car shown))) #,(q (span-of (car shown)))))))]
    [(begin . forms)
     (let ([parts (syntax->list stx)])
       (rebuild stx (cons (car parts) (map annotate-top (cdr parts)))))]
    [(define-syntaxes . _) stx]
    [(begin-for-syntax . _) stx]
    [(#%require . _) stx]
    [(#%provide . _) stx]
    [(#%declare . _) stx]
    [(module . _) stx]
    [(module* . _) stx]
    [_ (annotate-expr stx #f #f)]))

;; `tail?` says the expression is in tail position of a user function.
(define (annotate-expr stx name tail?)
  (kernel-syntax-case stx #f
    [id (identifier? #'id) stx]
    [(#%plain-lambda formals . body)
     (let* ([parts (syntax->list stx)]
            [user? (user-function? stx name)]
            [lam* (rebuild stx (list* (car parts) (cadr parts)
                                      (annotate-clause #'formals (cddr parts) name user?)))])
       (if user?
           #`(#%plain-app #,(q viz-register!)
                          #,(if name (syntax-property lam* 'inferred-name (syntax-e name)) lam*))
           lam*))]
    [(case-lambda . clauses)
     (let* ([parts (syntax->list stx)]
            [user? (user-function? stx name)])
       (rebuild stx
                (cons (car parts)
                      (for/list ([c (in-list (cdr parts))])
                        (define cl (syntax->list c))
                        (rebuild c (cons (car cl) (annotate-clause (car cl) (cdr cl) name user?)))))))]
    [(if tst thn els)
     (let* ([parts (syntax->list stx)]
            [site (question-site #'tst)]
            [tst* (annotate-expr #'tst #f #f)])
       (rebuild stx
                (list (car parts)
                      (if site
                          #`(#%plain-app #,(q viz-test) #,tst* #,(q (pos-of site)) #,(q (span-of site)))
                          tst*)
                      (annotate-expr #'thn #f tail?)
                      (annotate-expr #'els #f tail?))))]
    [(begin . es)
     (let ([parts (syntax->list stx)])
       (rebuild stx (cons (car parts) (annotate-body (cdr parts) tail?))))]
    [(begin0 . es)
     (let ([parts (syntax->list stx)])
       ;; Teaching languages wrap function bodies as (begin0 e).
       (rebuild stx (cons (car parts)
                          (annotate-body (cdr parts) (and tail? (= (length (cdr parts)) 1))))))]
    [(let-values . _) (annotate-let stx tail? #f)]
    [(letrec-values . _) (annotate-let stx tail? #t)]
    [(set! id rhs)
     (let* ([parts (syntax->list stx)]
            [set* (rebuild stx (list (car parts) #'id (annotate-expr #'rhs #f #f)))])
       (if (user-syntax? #'id)
           #`(begin #,set*
                    (#%plain-app #,(q viz-set!) #,(q (id-name #'id)) (#%plain-lambda () id)
                                 #,(q (pos-of stx)) #,(q (span-of stx))))
           set*))]
    [(with-continuation-mark k v b)
     (let ([parts (syntax->list stx)])
       (rebuild stx (list (car parts)
                          (annotate-expr #'k #f #f)
                          (annotate-expr #'v #f #f)
                          (annotate-expr #'b #f tail?))))]
    [(#%expression e)
     (let ([parts (syntax->list stx)])
       (rebuild stx (list (car parts) (annotate-expr #'e #f tail?))))]
    [(#%plain-app . exprs)
     (let* ([parts (syntax->list stx)]
            [exprs* (for/list ([e (in-list (cdr parts))]) (annotate-expr e #f #f))]
            [t (user-text stx)])
       (cond
         [(and t (regexp-match? #rx"^\\(" t) (not (definition-text? t)) (pair? exprs*))
          ;; Arguments first, then the site, then the call in the same tail
          ;; position as before, so tail calls stay tail calls.
          (define tmps (generate-temporaries exprs*))
          (define pos (q (pos-of stx)))
          (define span (q (span-of stx)))
          #`(with-continuation-mark #,(q viz-place-key) #,(q (place-mark stx t))
              (let-values #,(for/list ([tmp (in-list tmps)] [e (in-list exprs*)]) #`[(#,tmp) #,e])
                (#%plain-app #,(q viz-site!) #,pos #,span #,(q tail?))
                (if (#%plain-app #,(q viz-primitive?) #,(car tmps))
                    (#%plain-app #,(q viz-compute) #,pos #,span #,(car tmps)
                                 (#%plain-app #,(q list) #,@(cdr tmps)))
                    #,(rebuild stx (cons (car parts) tmps)))))]
         [else (rebuild stx (cons (car parts) exprs*))]))]
    [_ stx]))

(define (annotate-body exprs tail?)
  (let loop ([es exprs])
    (cond
      [(null? es) '()]
      [(null? (cdr es)) (list (annotate-expr (car es) #f tail?))]
      [else (cons (annotate-expr (car es) #f #f) (loop (cdr es)))])))

(define (annotate-let stx tail? rec?)
  (define parts (syntax->list stx))
  (define clause-stxs (syntax->list (cadr parts)))
  (define clauses
    (for/list ([c (in-list clause-stxs)])
      (define cl (syntax->list c))
      (cons (syntax->list (car cl)) (cadr cl))))
  (note-user-locals! clauses)
  (define all-ids (append* (map car clauses)))
  (define shown (filter user-syntax? all-ids))
  ;; Local functions of a letrec can use each other.
  (define clauses*
    (parameterize ([scope (if rec? (append shown (scope)) (scope))])
      (for/list ([c (in-list clause-stxs)] [cl (in-list clauses)])
        (define ids (car cl))
        (rebuild c (list (car (syntax->list c))
                         (annotate-expr (cdr cl) (and (= (length ids) 1) (car ids)) #f))))))
  (define body*
    (parameterize ([scope (append shown (scope))])
      (annotate-body (cddr parts) tail?)))
  (rebuild stx (list* (car parts)
                      (rebuild (cadr parts) clauses*)
                      (if (null? shown)
                          body*
                          (cons #`(#%plain-app #,(q viz-bind!) #,(getter-list shown)) body*)))))

(define (formal-ids formals)
  (let loop ([f (if (syntax? formals) (syntax-e formals) formals)])
    (cond
      [(identifier? f) (list f)]
      [(syntax? f) (loop (syntax-e f))]
      [(pair? f) (append (loop (car f)) (loop (cdr f)))]
      [else '()])))

(define (refers-to? ids id)
  (for/or ([r (in-list ids)]) (free-identifier=? r id)))

(define (annotate-clause formals body name user?)
  (define formals-list (formal-ids formals))
  (define outer (scope))
  (define body*
    (parameterize ([scope (append (filter user-syntax? formals-list) outer)])
      (annotate-body body user?)))
  (cond
    [(and user? (pair? body))
     (define used (flatten-ids body))
     ;; A local function calling itself does not capture itself.
     (define captured
       (for/list ([s (in-list outer)]
                  #:unless (and name (free-identifier=? s name))
                  #:when (refers-to? used s))
         s))
     (define last-expr (last body))
     (list #`(#%plain-app #,(q viz-call)
                          #,(q (if name (id-name name) "λ"))
                          #,(getter-list formals-list)
                          #,(getter-list captured)
                          #,(q (pos-of last-expr))
                          #,(q (span-of last-expr))
                          (#%plain-lambda () #,@body*)))]
    [else body*]))

;; ---------------------------------------------------------------------------
;; [SECTION] Procedures inserted into the program
;; ---------------------------------------------------------------------------

(define (viz-site! pos span tail?)
  (set! current-site (vector pos span tail?)))

(define (viz-register! f)
  (hash-set! user-procs f #t)
  f)

(define (viz-primitive? v)
  (and recording? (procedure? v) (not (hash-ref user-procs v #f))))

;; The innermost frame, or #f for the top level.
(define (top-frame) (and (pair? stack) (car stack)))

(define (add-done entries pos span value)
  (cons (vector pos span value)
        (let loop ([es entries] [n 0])
          (cond
            [(or (null? es) (>= n max-done)) '()]
            [(let ([e (car es)]) (and (eqv? (vector-ref e 0) pos) (eqv? (vector-ref e 1) span)))
             (loop (cdr es) n)]
            [else (cons (car es) (loop (cdr es) (add1 n)))]))))

;; A call waiting on another can thus show what it will do with the answer.
(define (note-done! fr pos span value)
  (when pos
    (if fr
        (set-frame-done! fr (add-done (frame-done fr) pos span value))
        (set! top-done (add-done top-done pos span value)))))

(define (viz-compute pos span f args)
  (define outer running-prims)
  (call-with-values
   (lambda ()
     (dynamic-wind
      (lambda () (set! running-prims (cons pos outer)))
      (lambda () (apply f args))
      (lambda () (set! running-prims outer))))
   (case-lambda
     [(v)
      (when recording?
        (set! pending-evals
              (let ([kept (if (>= (length pending-evals) max-pending-evals)
                              (take pending-evals (sub1 max-pending-evals))
                              pending-evals)])
                (cons (vector pos span args v) kept)))
        (note-done! (top-frame) pos span v))
      v]
     [vs (apply values vs)])))

(define (viz-call name arg-getters captured pos span body)
  (cond
    [(not recording?) (body)]
    [else
     (define site current-site)
     (set! current-site #f)
     (define site-pos (if site (vector-ref site 0) pos))
     (define site-span (if site (vector-ref site 1) span))
     (define tail? (and site (vector-ref site 2)))
     ;; A user function called by a primitive such as `map` does not answer
     ;; the primitive's own call site.
     (define answers?
       (and site
            (not tail?)
            (not (and (pair? running-prims) (eqv? (car running-prims) site-pos)))))
     (define caller (top-frame))
     (when (and tail? caller) (set-frame-replaced?! caller #t))
     (define fr (frame name arg-getters captured site-pos site-span #f '()))
     (dynamic-wind
      void
      (lambda ()
        (set! stack (cons fr stack))
        (record! "call" site-pos site-span name)
        (call-with-values
         body
         (case-lambda
           [(v)
            (unless (frame-replaced? fr)
              (record! "return" site-pos site-span name (list (cons 'value v))))
            (when answers? (note-done! caller site-pos site-span v))
            v]
           [vs
            (unless (frame-replaced? fr)
              (record! "return" site-pos site-span name '()))
            (apply values vs)])))
      (lambda ()
        (set! stack (if (and (pair? stack) (eq? (car stack) fr)) (cdr stack) (remq fr stack)))))]))

(define (viz-test v pos span)
  (when recording?
    (record! "question" pos span #f (list (cons 'value v))))
  v)

(define (viz-define! getters pos span)
  (when recording?
    (set! globals (append (reverse getters) globals))
    (record! "define" pos span (string-join (map car getters) ", "))
    (set! top-done '())))

(define (viz-bind! getters)
  ;; A binding made outside every call (a top-level `for` loop's variable) is
  ;; no top-level definition: only `viz-define!` adds to the globals.
  (define fr (and recording? (top-frame)))
  (when fr
    (set-frame-locals! fr (append (frame-locals fr) getters))))

(define (viz-set! name getter pos span)
  (when recording?
    (record! "set" pos span name (list (cons 'value (get-value getter))))))

(define (viz-note-result! v)
  (when recording?
    (record! "result" #f 0 #f (list (cons 'value v)))
    (set! top-done '())))

(define (viz-recording?) recording?)

(define (viz-note-output! text)
  ;; Past the step limit nothing more is sent, so nothing is kept either.
  (when (and recording? (< step-count max-steps))
    (write-string text pending-output)))

;; ---------------------------------------------------------------------------
;; [SECTION] Snapshots
;; ---------------------------------------------------------------------------

;; Per-step state of `ref`.
(define step-seen (make-hasheq))
(define step-budget 0)
(define step-objects '())      ; newest first

;; A variable read before its definition ran shows as void.
(define (get-value getter)
  (with-handlers ([(lambda (e) (not (exn:break? e))) (lambda (e) (void))])
    (getter)))

(define (pos->js pos) (if pos (adjust-pos source pos) 'null))

(define (vars->js pairs)
  (for/list ([p (in-list pairs)]) (list (car p) (ref (get-value (cdr p))))))

(define (done->js d)
  (hasheq 'pos (pos->js (vector-ref d 0))
          'span (or (vector-ref d 1) 0)
          'value (ref (vector-ref d 2))))

(define (take-output!)
  (bytes->string/utf-8 (get-output-bytes pending-output #t) #\uFFFD))

(define (atomic? v)
  (or (number? v) (boolean? v) (symbol? v) (char? v) (null? v) (void? v) (keyword? v)
      (procedure? v)))

;; Frames below the top seldom change, and a deep stack would otherwise be
;; described and written out again at every step.
(define (frame->js f)
  (define args (frame-args f))
  (define locals (frame-locals f))
  (define arg-values (for/list ([p (in-list args)]) (get-value (cdr p))))
  (define local-values (for/list ([p (in-list locals)]) (get-value (cdr p))))
  (define done (frame-done f))
  (define replaced? (frame-replaced? f))
  (define prev (frame-written f))
  (cond
    [(and prev
          (written-atomic? prev)
          (eq? (written-locals prev) locals)
          (eq? (written-done prev) done)
          (eq? (written-replaced? prev) replaced?)
          (andmap eqv? (written-arg-values prev) arg-values)
          (andmap eqv? (written-local-values prev) local-values))
     (written-text prev)]
    [else
     (define js
       (hasheq 'name (frame-name f)
               'replaced replaced?
               'nargs (length args)
               'pos (pos->js (frame-pos f))
               'span (or (frame-span f) 0)
               'vars (let* ([a (for/list ([p (in-list args)] [v (in-list arg-values)])
                                 (list (car p) (ref v)))]
                            [l (for/list ([p (in-list locals)] [v (in-list local-values)])
                                 (list (car p) (ref v)))])
                       (append a l))
               'done (map done->js (reverse done))))
     (define text
       (if (and prev (equal? (written-js prev) js))
           (written-text prev)
           (json-text (jsexpr->compact-bytes js))))
     (set-frame-written! f (written arg-values locals local-values done replaced?
                                    (and (andmap atomic? arg-values)
                                         (andmap atomic? local-values)
                                         (for/and ([d (in-list done)]) (atomic? (vector-ref d 2))))
                                    js text))
     text]))

;; `extra`: (key . value) pairs; a 'value is sent as a reference, anything
;; else as it is.
(define (record! kind pos span name [extra '()])
  (cond
    [(>= step-count max-steps) (set! truncated? #t)]
    [else
     (set! step-seen (make-hasheq))
     (set! step-budget object-budget)
     (set! step-objects '())
     ;; The order here is the order in which the object budget is spent.
     (define globals-js (vars->js (reverse globals)))
     (define frames-js (map frame->js (reverse stack)))
     (define evals-js
       (for/list ([e (in-list (reverse pending-evals))])
         (let* ([args (map ref (vector-ref e 2))]
                [value (ref (vector-ref e 3))])
           (hasheq 'pos (pos->js (vector-ref e 0))
                   'span (or (vector-ref e 1) 0)
                   'args args
                   'value value))))
     (define top-js (map done->js (reverse top-done)))
     (define extra-js
       (for/list ([kv (in-list extra)])
         (cons (car kv) (if (eq? (car kv) 'value) (ref (cdr kv)) (cdr kv)))))
     (set! pending-evals '())
     (define ev
       (for/fold ([h (hasheq 'ev "viz-step"
                             'index step-count
                             'kind kind
                             'pos (pos->js pos)
                             'span (or span 0)
                             'name (or name 'null)
                             'globals globals-js
                             'frames frames-js
                             'evals evals-js
                             'top_done top-js
                             'output (take-output!)
                             'objects (reverse step-objects))])
                 ([kv (in-list extra-js)])
         (hash-set h (car kv) (cdr kv))))
     (set! step-seen (make-hasheq))
     (set! step-objects '())
     (set! step-count (add1 step-count))
     (emitter ev)]))

;; ---------------------------------------------------------------------------
;; [SECTION] Values and heap objects
;; ---------------------------------------------------------------------------

(define (shorten s)
  (if (> (string-length s) max-text)
      (string-append (substring s 0 (- max-text 3)) "…")
      s))

(define (prim v k) (hasheq 'v v 'k k))

(define (only-2-and-5? d)
  (let loop ([d d])
    (cond
      [(= d 1) #t]
      [(even? d) (loop (quotient d 2))]
      [(zero? (remainder d 5)) (loop (quotient d 5))]
      [else #f])))

(define (opaque-struct? v)
  (define vec (struct->vector v))
  (and (= (vector-length vec) 2) (eq? (vector-ref vec 1) '...)))

(define (shown-struct? v) (and (struct? v) (not (opaque-struct? v))))

(define (image-of v)
  (with-handlers ([(lambda (e) (not (exn:break? e))) (lambda (e) #f)])
    (image-encoder v)))

(define (primitive v)
  (cond
    [(exact-integer? v) (prim (number->string v) "num")]
    [(and (rational? v) (exact? v))
     (prim (if (only-2-and-5? (denominator v))
               (number->string (exact->inexact v))
               (number->string v))
           "num")]
    [(number? v) (prim (string-append "#i" (number->string v)) "num")]
    [(string? v) (prim (format "~s" v) "str")]
    [(symbol? v) (prim (string-append "'" (symbol->string v)) "sym")]
    [(boolean? v) (prim (if v "#true" "#false") "bool")]
    [(char? v) (prim (format "~s" v) "char")]
    [(null? v) (prim "'()" "empty")]
    [(void? v) (prim "(void)" "void")]
    [(procedure? v) (prim (let ([n (object-name v)]) (if n (format "~a" n) "λ")) "fn")]
    [(keyword? v) (prim (format "~s" v) "sym")]
    [(or (pair? v) (mpair? v) (vector? v) (box? v) (hash? v) (shown-struct? v) (image-of v)) #f]
    [else (prim (shorten (format "~v" v)) "other")]))

(define (object-id! v)
  (or (hash-ref object-ids v #f)
      (let ([id next-id])
        (set! next-id (add1 id))
        (hash-set! object-ids v id)
        id)))

(define (ref v)
  (cond
    [(primitive v) => values]
    [(hash-ref step-seen v #f) => (lambda (id) (hasheq 'ref id))]
    [(<= step-budget 0) (prim "…" "more")]
    [else
     (set! step-budget (sub1 step-budget))
     (define id (object-id! v))
     (hash-set! step-seen v id)
     ;; Parts are described (and queued) before the object itself.
     (define content (describe v))
     (unless (equal? content (hash-ref sent id #f))
       (hash-set! sent id content)
       (set! step-objects (cons (hash-set content 'id id) step-objects)))
     (hasheq 'ref id)]))

(define (describe v)
  (cond
    [(image-of v)
     => (lambda (img)
          (hasheq 'k "image"
                  'png (hash-ref img 'png "")
                  'width (hash-ref img 'width 0)
                  'height (hash-ref img 'height 0)))]
    [(pair? v)
     (let* ([first (ref (car v))] [rest (ref (cdr v))])
       (hasheq 'k "cons" 'first first 'rest rest))]
    [(mpair? v)
     (let* ([first (ref (mcar v))] [rest (ref (mcdr v))])
       (hasheq 'k "cons" 'first first 'rest rest))]
    [(vector? v)
     (define len (vector-length v))
     (hasheq 'k "vector"
             'items (for/list ([x (in-vector v 0 (min len max-items))]) (ref x))
             'len len)]
    [(box? v) (hasheq 'k "box" 'items (list (ref (unbox v))))]
    [(hash? v)
     (hasheq 'k "hash"
             'pairs (for/list ([(key val) (in-hash v)] [i (in-range max-items)])
                      (let* ([k (ref key)] [x (ref val)]) (list k x))))]
    [(shown-struct? v)
     (define vec (struct->vector v))
     (define type-name
       (let ([s (format "~a" (vector-ref vec 0))])
         (if (string-prefix? s "struct:") (substring s 7) s)))
     (define vals (cdr (vector->list vec)))
     (define names (hash-ref struct-fields type-name #f))
     ;; Teaching-language structures carry hidden slots after their fields.
     (define shown (if (and names (< (length names) (length vals))) (take vals (length names)) vals))
     (hasheq 'k "struct"
             'name type-name
             'fields (for/list ([x (in-list shown)] [i (in-naturals)])
                       (list (if (and names (< i (length names)))
                                 (list-ref names i)
                                 (format "field~a" i))
                             (ref x))))]
    [else (hasheq 'k "other" 'text (shorten (format "~v" v)))]))

;; ---------------------------------------------------------------------------
;; [SECTION] Starting and finishing
;; ---------------------------------------------------------------------------

;; Object ids and the contents sent are kept: each run has a process of its own.
(define (viz-start!)
  (set! stack '())
  (set! globals '())
  (set! current-site #f)
  (set! pending-evals '())
  (set! running-prims '())
  (set! top-done '())
  (void (take-output!))
  (set! step-count 0)
  (set! truncated? #f)
  (set! recording? #t)
  (emitter (hasheq 'ev "viz-start" 'max_steps max-steps)))

(define (viz-finish! failed?)
  (when recording?
    (record! "end" #f 0 #f (list (cons 'failed (and failed? #t))))
    (set! recording? #f)
    (emitter (hasheq 'ev "viz-end" 'steps step-count 'truncated truncated?))))
