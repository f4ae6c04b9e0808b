#lang racket/base
;; Shared by every backend program: the JSON-lines protocol, the mapping of
;; Racket positions to positions in the buffer the user sees, program text
;; with embedded images, a pretty printer that tracks highlighted subterms,
;; and a few text helpers.
(require net/base64
         racket/pretty
         racket/string)

(provide protocol-out
         set-protocol-out!
         emit
         (struct-out json-text)
         jsexpr->compact-bytes
         parse-json
         emit-idle?
         read-command
         source-offset
         source-line-offset
         main-source
         set-module-offset!
         simplify-path*
         same-source?
         srcloc->jsexpr
         syntax->srcloc-jsexpr
         adjust-pos
         path->jsexpr
         record-loaded-sources!
         string-of-source
         make-source-name
         read-all-syntax
         truncate-string
         drop-final-newlines
         fold-stack
         mark-walker
         list-walker
         stack-frame-cap
         pretty-with-highlights
         strip-with-highlights
         exn->message
         rational->decimal-string
         image-char?
         decode-source-images
         open-source-port
         png->image-value
         image-value->png
         set-picture-library!)

;; ---------------------------------------------------------------------------
;; Protocol
;; ---------------------------------------------------------------------------

;; Taken before any user program can rebind current-output-port. The runner
;; moves it to a descriptor of its own, away from the program's output.
(define protocol-out (current-output-port))
(define (set-protocol-out! port) (set! protocol-out port))
(define emit-lock (make-semaphore 1))

;; One compact JSON object per line, never interleaved and never cut by a
;; break: programs emit from several threads.
(define (emit js)
  (parameterize-break #f
    (define text (jsexpr->compact-bytes js))
    (call-with-semaphore
     emit-lock
     (lambda ()
       (write-bytes text protocol-out)
       (newline protocol-out)
       (flush-output protocol-out)))))

;; A part of a message already written as JSON (UTF-8 bytes), sent as it is:
;; the visualizer writes the unchanged parts of its snapshots only once.
(struct json-text (bytes))

;; The same JSON as `jsexpr->string` (control characters, quote and backslash
;; escaped; keys in no fixed order), several times faster: the visualizer's
;; snapshots run to tens of megabytes per recording.
(define (jsexpr->compact-bytes js)
  (define o (open-output-bytes))
  (define (escaped? n) (or (< n 32) (= n 34) (= n 92) (= n 127)))
  ;; The plain stretches between escaped characters go out whole: a printed
  ;; string of megabytes has its quotes escaped, and one write per character
  ;; took seconds there.
  (define (write-text s)
    (write-char #\" o)
    (define len (string-length s))
    (let loop ([from 0] [i 0])
      (cond
        [(= i len) (write-string s o from i)]
        [else
         (define n (char->integer (string-ref s i)))
         (cond
           [(escaped? n)
            (write-string s o from i)
            (cond
              [(= n 34) (write-string "\\\"" o)]
              [(= n 92) (write-string "\\\\" o)]
              [(= n 10) (write-string "\\n" o)]
              [(= n 13) (write-string "\\r" o)]
              [(= n 9) (write-string "\\t" o)]
              [(= n 8) (write-string "\\b" o)]
              [(= n 12) (write-string "\\f" o)]
              [else
               (write-string (if (< n 16) "\\u000" "\\u00") o)
               (write-string (number->string n 16) o)])
            (loop (add1 i) (add1 i))]
           [else (loop from (add1 i))])]))
    (write-char #\" o))
  (let loop ([x js])
    (cond
      [(exact-integer? x) (write-string (number->string x) o)]
      [(string? x) (write-text x)]
      [(pair? x)
       (write-char #\[ o)
       (loop (car x))
       (let rest ([r (cdr x)])
         (cond
           [(pair? r) (write-char #\, o) (loop (car r)) (rest (cdr r))]
           [(not (null? r)) (raise-argument-error 'emit "jsexpr?" js)]))
       (write-char #\] o)]
      [(null? x) (write-string "[]" o)]
      [(hash? x)
       (write-char #\{ o)
       (for/fold ([first? #t]) ([(k v) (in-hash x)])
         (unless (symbol? k) (raise-argument-error 'emit "jsexpr?" js))
         (unless first? (write-char #\, o))
         (write-text (symbol->string k))
         (write-char #\: o)
         (loop v)
         #f)
       (write-char #\} o)]
      [(eq? x #t) (write-string "true" o)]
      [(eq? x #f) (write-string "false" o)]
      [(eq? x 'null) (write-string "null" o)]
      [(json-text? x) (write-bytes (json-text-bytes x) o)]
      [(and (real? x) (inexact? x) (rational? x)) (write x o)]
      [else (raise-argument-error 'emit "jsexpr?" js)]))
  (get-output-bytes o #t))

;; Whether no thread is writing a message right now.
(define (emit-idle?)
  (and (sync/timeout 0 (semaphore-peek-evt emit-lock)) #t))

;; One JSON text as `string->jsexpr` reads it: objects as immutable hasheq
;; tables with symbol keys, arrays as lists, null as 'null, numbers with a
;; fraction or an exponent inexact. Written here because the `json` library
;; brings in the contract system, which a runner at rest would hold for good.
(define (parse-json text)
  (define n (string-length text))
  (define (fail at what) (error 'parse-json "~a at position ~a" what at))
  (define (skip i)
    (if (and (< i n) (memv (string-ref text i) '(#\space #\tab #\newline #\return)))
        (skip (add1 i))
        i))
  (define (char-at? i c) (and (< i n) (char=? (string-ref text i) c)))
  (define (value i)
    (define j (skip i))
    (when (>= j n) (fail j "unexpected end"))
    (case (string-ref text j)
      [(#\{) (object (add1 j))]
      [(#\[) (array (add1 j))]
      [(#\") (json-string (add1 j))]
      [(#\t) (literal j "true" #t)]
      [(#\f) (literal j "false" #f)]
      [(#\n) (literal j "null" 'null)]
      [else (json-number j)]))
  (define (literal j word v)
    (define end (+ j (string-length word)))
    (if (and (<= end n) (string=? (substring text j end) word))
        (values v end)
        (fail j "bad literal")))
  ;; Items separated by commas up to `close`; `item` gives a value and the
  ;; position after it.
  (define (items i close item)
    (if (char-at? (skip i) close)
        (values '() (add1 (skip i)))
        (let loop ([i i] [acc '()])
          (define-values (v after) (item i))
          (define j (skip after))
          (cond
            [(char-at? j #\,) (loop (add1 j) (cons v acc))]
            [(char-at? j close) (values (reverse (cons v acc)) (add1 j))]
            [else (fail j (format "expected , or ~a" close))]))))
  (define (object i)
    (define-values (pairs end)
      (items i #\}
             (lambda (i)
               (define k (skip i))
               (unless (char-at? k #\") (fail k "expected a key"))
               (define-values (key after-key) (json-string (add1 k)))
               (define colon (skip after-key))
               (unless (char-at? colon #\:) (fail colon "expected :"))
               (define-values (v after) (value (add1 colon)))
               (values (cons (string->symbol key) v) after))))
    (values (for/fold ([h #hasheq()]) ([p (in-list pairs)]) (hash-set h (car p) (cdr p))) end))
  (define (array i) (items i #\] value))
  (define (hex4 at)
    (define v (and (<= (+ at 4) n) (string->number (substring text at (+ at 4)) 16)))
    (unless (exact-nonnegative-integer? v) (fail at "bad \\u escape"))
    v)
  ;; From just after the opening quote; the text between escapes is copied
  ;; in runs.
  (define (json-string i)
    (define out (open-output-string))
    (let loop ([start i] [j i])
      (cond
        [(>= j n) (fail i "unterminated string")]
        [(char=? (string-ref text j) #\")
         (write-string text out start j)
         (values (get-output-string out) (add1 j))]
        [(char=? (string-ref text j) #\\)
         (write-string text out start j)
         (when (>= (add1 j) n) (fail j "unterminated string"))
         (define e (string-ref text (add1 j)))
         (define next
           (case e
             [(#\") (write-char #\" out) (+ j 2)]
             [(#\\) (write-char #\\ out) (+ j 2)]
             [(#\/) (write-char #\/ out) (+ j 2)]
             [(#\b) (write-char #\backspace out) (+ j 2)]
             [(#\f) (write-char #\page out) (+ j 2)]
             [(#\n) (write-char #\newline out) (+ j 2)]
             [(#\r) (write-char #\return out) (+ j 2)]
             [(#\t) (write-char #\tab out) (+ j 2)]
             [(#\u)
              (define u (hex4 (+ j 2)))
              (cond
                [(and (<= #xD800 u #xDBFF)
                      (char-at? (+ j 6) #\\) (char-at? (+ j 7) #\u)
                      (let ([low (hex4 (+ j 8))]) (and (<= #xDC00 low #xDFFF) low)))
                 => (lambda (low)
                      (write-char (integer->char (+ #x10000 (arithmetic-shift (- u #xD800) 10)
                                                    (- low #xDC00)))
                                  out)
                      (+ j 12))]
                ;; A lone surrogate is no character.
                [(<= #xD800 u #xDFFF) (write-char #\uFFFD out) (+ j 6)]
                [else (write-char (integer->char u) out) (+ j 6)])]
             [else (fail j "bad escape")]))
         (loop next next)]
        [else (loop start (add1 j))])))
  (define (json-number j)
    (define m (regexp-match-positions #px"^-?(?:0|[1-9][0-9]*)([.][0-9]+)?([eE][-+]?[0-9]+)?" text j))
    (unless m (fail j "unexpected character"))
    (define end (cdar m))
    (define v (string->number (substring text j end) 10))
    (values (if (or (cadr m) (caddr m)) (exact->inexact v) v) end))
  (define-values (v end) (value 0))
  (unless (= (skip end) n) (fail (skip end) "text after the value"))
  v)

;; A request line can hold a whole program of megabytes, and the server reads
;; it on the thread that must also answer cancellations: the line is read as
;; bytes and decoded at once (twice as fast as reading characters), and a
;; blank line is told by its first non-blank character. `string-trim` tests
;; every run of spaces against the end of the line, which took a minute on a
;; 5 MB program indented with spaces.
(define (read-command in)
  (let loop ()
    (define bytes (read-bytes-line in 'any))
    (define line (if (eof-object? bytes) bytes (bytes->string/utf-8 bytes #\uFFFD)))
    (cond
      [(eof-object? line) eof]
      [(for/and ([c (in-string line)]) (char-whitespace? c)) (loop)]
      [else
       (define parsed
         (with-handlers ([(lambda (e) #t)
                          (lambda (e)
                            (define err (current-error-port))
                            (fprintf err "tolvane: bad command ~s: ~a\n" line (exn->message e))
                            (flush-output err)
                            'bad)])
           (parse-json line)))
       (if (hash? parsed) parsed (loop))])))

(define (exn->message e)
  (if (exn? e) (exn-message e) (format "~a" e)))

;; ---------------------------------------------------------------------------
;; Positions: the hidden language-level header is subtracted everywhere
;; ---------------------------------------------------------------------------

(define source-offset (make-parameter 0))
(define source-line-offset (make-parameter 0))
(define main-source (make-parameter #f))
(define module-offsets (make-hash))

(define (simplify-path* p)
  (with-handlers ([(lambda (e) #t) (lambda (e) p)])
    (normal-case-path (simplify-path (path->complete-path p)))))

(define (same-source? a b)
  (cond
    [(and (path? a) (path? b))
     (or (equal? a b) (equal? (simplify-path* a) (simplify-path* b)))]
    [else (equal? a b)]))

(define (set-module-offset! path chars lines)
  (hash-set! module-offsets (simplify-path* path) (cons chars lines)))

(define (recorded-offsets src)
  (and (path? src) (hash-ref module-offsets (simplify-path* src) #f)))

(define (main? src) (and (main-source) (same-source? src (main-source))))

(define (adjust-pos src pos)
  (cond
    [(not pos) 'null]
    [(main? src) (max 0 (- pos 1 (source-offset)))]
    [(recorded-offsets src) => (lambda (o) (max 0 (- pos 1 (car o))))]
    [else (- pos 1)]))

(define (adjust-line src line)
  (cond
    [(not line) 'null]
    [(main? src) (max 1 (- line (source-line-offset)))]
    [(recorded-offsets src) => (lambda (o) (max 1 (- line (cdr o))))]
    [else line]))

;; Compiled code keeps a library's source only as ".../dir/file.rkt", the
;; last two elements of its path. Such a text is looked up among the modules
;; this process loaded (when it records them), then, when it loaded none of
;; that name, as a collection's file, so that a place in a library can be
;; opened. Two loaded modules of that name leave it unknown: a collection's
;; file of the name may be neither. Unknown, it stays as it is, which names
;; no file the IDE would open.
(define loaded-sources (make-hash))

(define (shortened-path-text p)
  (define-values (base1 name1 dir1?) (split-path p))
  (cond
    [(and (path? base1) (path? name1))
     (define-values (base2 name2 dir2?) (split-path base1))
     (and base2 (path? name2)
          (string-append ".../" (path->string name2) "/" (path->string name1)))]
    [else #f]))

(define (record-loaded-sources!)
  (define load (current-load/use-compiled))
  (current-load/use-compiled
   (lambda (path name)
     (when (path? path)
       (define full (simplify-path* path))
       (define key (shortened-path-text full))
       (when key
         (hash-update! loaded-sources key (lambda (l) (if (member full l) l (cons full l))) '())))
     (load path name))))

(define (resolve-shortened-path s)
  (define found (hash-ref loaded-sources s '()))
  (cond
    [(and (pair? found) (null? (cdr found))) (path->string (car found))]
    [(pair? found) s]
    [else
     (define parts (string-split (substring s 4) "/"))
     (define in-collection
       (and (= (length parts) 2)
            (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
              (collection-file-path (cadr parts) (car parts) #:fail (lambda (m) #f)))))
     (if (and in-collection (file-exists? in-collection))
         (path->string (simplify-path* in-collection))
         s)]))

(define (path->jsexpr p)
  (cond
    [(path? p) (path->string p)]
    [(and (string? p) (string-prefix? p ".../")) (resolve-shortened-path p)]
    [(string? p) p]
    [else 'null]))

(define (or-null v) (if v v 'null))

(define (location->jsexpr src line col pos span)
  (hasheq 'path (if (main? src)
                    (if (path? src) (path->string src) 'null)
                    (path->jsexpr src))
          'line (adjust-line src line)
          'col (or-null col)
          'pos (adjust-pos src pos)
          'span (or-null span)))

(define (srcloc->jsexpr s)
  (location->jsexpr (srcloc-source s) (srcloc-line s) (srcloc-column s)
                    (srcloc-position s) (srcloc-span s)))

(define (syntax->srcloc-jsexpr stx)
  (location->jsexpr (syntax-source stx) (syntax-line stx) (syntax-column stx)
                    (syntax-position stx) (syntax-span stx)))

;; ---------------------------------------------------------------------------
;; Stacks
;; ---------------------------------------------------------------------------

;; A report's stack must fit on one protocol line however deep the program
;; went: a recursion a million levels deep has a million frames.
(define stack-frame-cap 200)
(define stack-walk-limit 2000000)

;; The frames of a stack as a report carries them, innermost first. `next`
;; gives the next frame, or #f at the stack's end; only those `keep?`
;; accepts are reported, and `same?` tells frames that read alike. A run of
;; frames that read alike is kept once with the number of the others
;; ("[repeats N more times]", as Racket's own error display folds them);
;; past `cap` kept frames the rest are only counted, and no more than `walk`
;; frames are looked at, so a deep stack costs a bounded walk and no memory.
;; Gives the kept frames, each a pair (frame . repeats), the number of
;; frames counted past them, and whether the stack goes on past the walk.
(define (fold-stack next
                    #:keep? [keep? (lambda (f) #t)]
                    #:same? [same? equal?]
                    #:cap [cap stack-frame-cap]
                    #:walk [walk stack-walk-limit])
  (let loop ([walked 0] [kept '()] [n-kept 0] [omitted 0])
    (define f (if (< walked walk) (next) #f))
    (cond
      [(not f)
       (values (reverse kept) omitted (and (>= walked walk) (next) #t))]
      [(not (keep? f)) (loop (add1 walked) kept n-kept omitted)]
      [(and (pair? kept) (zero? omitted) (same? (caar kept) f))
       (loop (add1 walked) (cons (cons (caar kept) (add1 (cdar kept))) (cdr kept)) n-kept omitted)]
      [(< n-kept cap)
       (loop (add1 walked) (cons (cons f 0) kept) (add1 n-kept) omitted)]
      [else (loop (add1 walked) kept n-kept (add1 omitted))])))

;; A `next` for `fold-stack` over the values of `key` in `marks`, innermost
;; first, read one at a time: the marks of a deep recursion are never
;; gathered into a list. A mark of #f reads as the end.
(define (mark-walker marks key)
  (define it (continuation-mark-set->iterator marks (list key)))
  (lambda ()
    (define-values (v next) (it))
    (set! it next)
    (and v (vector-ref v 0))))

;; A `next` over a list.
(define (list-walker l)
  (lambda ()
    (and (pair? l) (begin0 (car l) (set! l (cdr l))))))

;; ---------------------------------------------------------------------------
;; Reading programs
;; ---------------------------------------------------------------------------

(define (string-of-source v) (if (string? v) v ""))

(define (make-source-name path)
  (if (and (string? path) (not (string=? path "")))
      (simplify-path* (string->path path))
      'unsaved-editor))

(define (read-all-syntax in src)
  (let loop ([acc '()])
    (define stx (read-syntax src in))
    (if (eof-object? stx) (reverse acc) (loop (cons stx acc)))))

(define (image-char? c)
  (define n (char->integer c))
  (and (>= n #xF0000) (<= n #xFFFFD)))

(define (decode-source-images v)
  (define table (make-hasheqv))
  (when (hash? v)
    (for ([(k val) (in-hash v)])
      (define n (string->number (format "~a" k)))
      (when (and n (string? val))
        (hash-set! table (integer->char n)
                   (base64-decode (string->bytes/latin-1 val (char->integer #\?))))))
    table)
  table)

;; `name` is the port's name, which a reader that takes the source from its
;; port (the teaching languages' expander) puts into every location.
(define (open-source-port text images [name 'string])
  (cond
    [(or (zero? (hash-count images))
         (not (for/or ([c (in-string text)]) (image-char? c))))
     (open-input-string text name)]
    [else
     ;; racket/port (and the contract system under it) only for programs
     ;; with pictures.
     (define make-pipe-with-specials (dynamic-require 'racket/port 'make-pipe-with-specials))
     (define-values (in out) (make-pipe-with-specials #f name))
     (define len (string-length text))
     (let loop ([start 0] [i 0])
       (cond
         [(= i len) (write-string text out start i)]
         [else
          (define c (string-ref text i))
          (define png (and (image-char? c) (hash-ref images c #f)))
          (cond
            [png
             (write-string text out start i)
             (write-special (png->image-value png) out)
             (loop (add1 i) (add1 i))]
            [else (loop start (add1 i))])]))
     (close-output-port out)
     in]))

(define image-cache (make-hash))

;; How the pictures' libraries are taken. A program that loads modules on
;; more than one thread hands in its one loading thread once at start: two
;; threads instantiating racket/draw at the same time break it for good
;; ("instantiate-linklet: mismatch").
(define picture-library dynamic-require)
(define (set-picture-library! take) (set! picture-library take))

(define (png->image-value png)
  (hash-ref! image-cache png
             (lambda ()
               ;; The drawing libraries (and the class system under them)
               ;; are loaded by the first picture: a runner whose program
               ;; has none never holds them.
               (define make-object (picture-library 'racket/class 'make-object))
               (define bitmap% (picture-library 'racket/draw 'bitmap%))
               (define image-snip% (picture-library 'racket/snip 'image-snip%))
               (define bm (make-object bitmap% (open-input-bytes png) 'png/alpha))
               (make-object image-snip% bm))))

(define (image-value->png v)
  (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
    (define convertible? (dynamic-require 'file/convertible 'convertible?))
    (define convert (dynamic-require 'file/convertible 'convert))
    (and (convertible? v)
         (let ([b (convert v 'png-bytes #f)])
           (and (bytes? b) b)))))

;; ---------------------------------------------------------------------------
;; Text
;; ---------------------------------------------------------------------------

(define (truncate-string s n)
  (if (> (string-length s) n)
      (string-append (substring s 0 (max 0 (- n 1))) "…")
      s))

;; The text less the line feeds at its end: all of them, or only the last
;; one when `all?` is false. Counted from the end, so it costs nothing for a
;; printed value of megabytes (a regexp anchored at "$" is tried at every
;; position and takes minutes there).
(define (drop-final-newlines text [all? #t])
  (let loop ([end (string-length text)])
    (if (and (> end 0)
             (char=? (string-ref text (sub1 end)) #\newline)
             (or all? (= end (string-length text))))
        (loop (sub1 end))
        (if (= end (string-length text)) text (substring text 0 end)))))

(define overline (integer->char #x305))

(define (rational->decimal-string q)
  (define a (abs q))
  (define int (floor a))
  (define den (denominator a))
  (define seen (make-hasheqv))
  (let loop ([r (numerator (- a int))] [i 0] [digits '()])
    (define (finish non-repeating repeating)
      (string-append (if (negative? q) "-" "")
                     (number->string int)
                     "."
                     (list->string non-repeating)
                     (apply string-append
                            (for/list ([d repeating]) (string d overline)))))
    (cond
      [(zero? r) (finish (reverse digits) '())]
      [(hash-ref seen r #f)
       => (lambda (s)
            (define ds (reverse digits))
            (finish (for/list ([d ds] [k (in-naturals)] #:when (< k s)) d)
                    (for/list ([d ds] [k (in-naturals)] #:when (>= k s)) d)))]
      [(> i 80) #f]
      [else
       (hash-set! seen r i)
       (define r10 (* 10 r))
       (loop (remainder r10 den) (add1 i)
             (cons (integer->char (+ 48 (quotient r10 den))) digits))])))

;; The syntax stripped to a datum, each syntax object `focus?` picks noted
;; in `highlights`: a pair as it is, an atom replaced by a placeholder symbol
;; standing for it, so equal atoms elsewhere are not highlighted too. Any
;; other value becomes what `other` gives for it and the stripper of parts.
(define (strip-with-highlights stx focus? highlights other)
  (let strip ([v stx])
    (cond
      [(syntax? v)
       (define inner (strip (syntax-e v)))
       (cond
         [(not (focus? v)) inner]
         [(pair? inner) (hash-set! highlights inner #t) inner]
         [else
          (define ph (string->uninterned-symbol "-placeholder"))
          (hash-set! highlights ph (list inner))
          ph])]
      [(pair? v) (cons (strip (car v)) (strip (cdr v)))]
      [(vector? v) (for/vector #:length (vector-length v) ([x (in-vector v)]) (strip x))]
      [else (other v strip)])))

;; Prints the datum and reports where each highlighted subterm landed, as
;; 0-based (start end) character ranges into the printed text.
(define (pretty-with-highlights datum highlights width
                                #:size-hook [size-hook (pretty-print-size-hook)]
                                #:print-hook [print-hook (pretty-print-print-hook)]
                                #:write? [write? #t])
  (define sink (open-output-string))
  (define counted
    (make-output-port 'pretty always-evt
                      (lambda (bs start end non-block? breakable?)
                        (write-bytes bs sink start end)
                        (- end start))
                      void))
  (port-count-lines! counted)
  (define (position)
    (flush-output counted)
    (let-values ([(l c p) (port-next-location counted)]) (sub1 p)))
  (define (placeholder-atom v)
    (define entry (hash-ref highlights v #f))
    (and (pair? entry) entry))
  (define starts '())
  (define ranges '())
  (parameterize
      ([pretty-print-columns (max 20 width)]
       [pretty-print-size-hook
        (lambda (v display? port)
          (cond
            [(placeholder-atom v)
             => (lambda (entry)
                  (define atom (car entry))
                  (or (size-hook atom display? port)
                      (string-length (format "~s" atom))))]
            [else (size-hook v display? port)]))]
       [pretty-print-print-hook
        (lambda (v display? port)
          (cond
            [(placeholder-atom v)
             => (lambda (entry)
                  (define atom (car entry))
                  (if (size-hook atom display? port)
                      (print-hook atom display? port)
                      (write-string (format "~s" atom) port)))]
            [else (print-hook v display? port)]))]
       [pretty-print-pre-print-hook
        (lambda (v port)
          (when (hash-ref highlights v #f)
            (set! starts (cons (position) starts))))]
       [pretty-print-post-print-hook
        (lambda (v port)
          (when (and (hash-ref highlights v #f) (pair? starts))
            (define start (car starts))
            (set! starts (cdr starts))
            (set! ranges (cons (list start (position)) ranges))))])
    (if write?
        (pretty-write datum counted)
        (pretty-print datum counted)))
  (flush-output counted)
  (define text (drop-final-newlines (get-output-string sink)))
  (define len (string-length text))
  (values text
          (sort (for/list ([r (reverse ranges)]
                           #:when (< (car r) (cadr r)))
                  (list (car r) (min len (cadr r))))
                < #:key car)))

;; ---------------------------------------------------------------------------
;; Racket 8.7 ships the advanced DeinProgramm reader as "avanced-reader.rkt";
;; the level-8 header names the correctly spelled file, so map it here.
;; ---------------------------------------------------------------------------

(define advanced-reader-spec '(lib "advanced-reader.rkt" "deinprogramm" "sdp"))
(define misspelled-reader-spec '(lib "avanced-reader.rkt" "deinprogramm" "sdp"))

(define (existing-sdp-file name)
  (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
    (define p (collection-file-path name "deinprogramm" "sdp" #:fail (lambda (msg) #f)))
    (and p (file-exists? p) p)))

;; Decided on first use: looking up collections at start-up costs time.
(define reader-alias 'unknown)
(define (force-reader-alias)
  (when (eq? reader-alias 'unknown)
    (set! reader-alias
          (and (not (existing-sdp-file "advanced-reader.rkt"))
               (existing-sdp-file "avanced-reader.rkt")
               misspelled-reader-spec)))
  reader-alias)

(define (install-reader-alias!)
  (define orig (current-module-name-resolver))
  (define (alias spec)
    (if (equal? spec advanced-reader-spec)
        (or (force-reader-alias) spec)
        spec))
  (current-module-name-resolver
   (case-lambda
     [(r ns) (orig r ns)]
     [(spec rel stx load?) (orig (alias spec) rel stx load?)])))

(install-reader-alias!)
