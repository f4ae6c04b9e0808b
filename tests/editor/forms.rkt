#lang racket/base
;; Reference spans for the lexer's corpus test: for every file named on the
;; command line, the character spans of its top-level datums that start with an
;; open bracket character, as Racket's own `read-syntax` reads them.
;;
;; Output, per file:
;;   file<TAB>path
;;   form<TAB>start<TAB>end      (0-based char offsets, end exclusive)
;;   ...
;; or, when the file cannot be read as plain S-expressions:
;;   error<TAB>message
;;
;; The first line starting with `#lang` is blanked (same length) so that the
;; module body is read as data. With line counting on, Racket counts a CR LF
;; pair as one position; positions are mapped back to plain char offsets.
(require racket/file racket/string)

(define (blank-lang-line s)
  (define m (regexp-match-positions #rx"(?m:^#lang[^\n]*)" s))
  (if m
      (let ([b (caar m)] [e (cdar m)])
        (string-append (substring s 0 b) (make-string (- e b) #\space) (substring s e)))
      s))

;; position (0-based, as line counting reports it minus one) -> char offset
(define (position-table s)
  (define n (string-length s))
  (define table (make-vector (add1 n) n))
  (let loop ([i 0] [pos 0])
    (cond
      [(= i n) (vector-set! table pos n)]
      [(and (char=? (string-ref s i) #\newline) (> i 0) (char=? (string-ref s (sub1 i)) #\return))
       (loop (add1 i) pos)]
      [else (vector-set! table pos i) (loop (add1 i) (add1 pos))]))
  table)

(define (file-forms path)
  (define text (blank-lang-line (bytes->string/utf-8 (file->bytes path) #\uFFFD)))
  (define table (position-table text))
  (define in (open-input-string text))
  (port-count-lines! in)
  (let loop ([acc '()])
    (define stx (parameterize ([read-accept-reader #f] [read-accept-lang #f])
                  (read-syntax path in)))
    (cond
      [(eof-object? stx) (reverse acc)]
      [else
       (define start (vector-ref table (sub1 (syntax-position stx))))
       (define end (vector-ref table (+ (sub1 (syntax-position stx)) (syntax-span stx))))
       (loop (if (memv (string-ref text start) '(#\( #\[ #\{))
                 (cons (cons start end) acc)
                 acc))])))

(for ([path (in-vector (current-command-line-arguments))])
  (printf "file\t~a\n" path)
  (with-handlers ([exn:fail? (lambda (e)
                               (printf "error\t~a\n" (string-replace (exn-message e) "\n" " ")))])
    (for ([f (in-list (file-forms path))])
      (printf "form\t~a\t~a\n" (car f) (cdr f)))))
