#lang racket/base
;; DrRacket's own file format (WXME), for files with boxes and pictures: a
;; read gives the program's text with each picture as a placeholder
;; character, a write saves text and pictures back in that format. Reading
;; instantiates `wxme`, `racket/snip` and `racket/draw`; only writing loads
;; racket/gui/base, which needs a display.
;;
;; [SECTION] Limits on what a file declares
;; [SECTION] Reading a WXME file
;; [SECTION] Writing a WXME file
(require racket/class
         racket/port
         racket/string
         net/base64
         "common.rkt")

(provide wxme-read
         wxme-write)

;; ---------------------------------------------------------------------------
;; [SECTION] Limits on what a file declares
;; ---------------------------------------------------------------------------

;; The wxme reader allocates whatever a file declares before it reads it: a
;; byte block's length, and an image's pixels when the image is decoded. Both
;; are checked on the file's bytes first, so a small file cannot make this
;; process take gigabytes. Byte blocks are written "(ID LENGTH" and a line
;; feed; images are PNG files stored whole in them. The caps are the IDE's
;; own: one picture, and all the pictures of one document together, which
;; the IDE would refuse anyway once everything was decoded.
(define max-image-pixels (* 64 1024 1024))
(define max-image-side 16384)
(define max-document-pixels (* 256 1024 1024))

(define (check-wxme-lengths! bs)
  (define n (bytes-length bs))
  ;; Where each block's content starts -> its id and length.
  (define blocks (make-hasheqv))
  (let loop ([start 0])
    (define m (regexp-match-positions #rx#"[(][ \t\r\n]*([0-9]+)[ \t\r\n]+([0-9]+)\n" bs start))
    (when m
      (define end (cdar m))
      (define (number-at p) (string->number (bytes->string/latin-1 (subbytes bs (car p) (cdr p)))))
      (define size (number-at (caddr m)))
      (when (> size (- n end))
        (error 'wxme-read "the file declares a block of ~a bytes where only ~a bytes remain" size (- n end)))
      (hash-set! blocks end (cons (number-at (cadr m)) size))
      (loop end)))
  ;; A picture used again is written as its length and its block's id, and
  ;; each use is decoded on its own.
  (define (uses-of sig)
    (define block (hash-ref blocks sig #f))
    (if block
        (add1 (length (regexp-match-positions*
                       (byte-pregexp (string->bytes/latin-1
                                      (format "[ \t\r\n]~a[ \t\r\n]+~a(?=[ \t\r\n]|$)"
                                              (cdr block) (car block))))
                       bs)))
        1))
  (let loop ([start 0] [held 0])
    (define m (regexp-match-positions #rx#"\211PNG\r\n\032\n....IHDR" bs start))
    (when m
      (define at (cdar m))
      (cond
        [(<= (+ at 8) n)
         (define w (integer-bytes->integer bs #f #t at (+ at 4)))
         (define h (integer-bytes->integer bs #f #t (+ at 4) (+ at 8)))
         (when (or (> w max-image-side) (> h max-image-side) (> (* w h) max-image-pixels))
           (error 'wxme-read "an image of ~a × ~a pixels is too large to open (at most ~a megapixels)"
                  w h (quotient max-image-pixels (* 1024 1024))))
         (define now (+ held (* w h (uses-of (caar m)))))
         (when (> now max-document-pixels)
           (error 'wxme-read "the document's pictures would hold more than ~a megapixels with this one (~a×~a)"
                  (quotient max-document-pixels (* 1024 1024)) w h))
         (loop at now)]
        [else (loop at held)]))))

;; ---------------------------------------------------------------------------
;; [SECTION] Reading a WXME file
;; ---------------------------------------------------------------------------

;; What the snip filter makes of a comment box, and of a box that reads as a
;; value (the value, or the exception its reading raised).
(struct comment-box (text))
(struct read-box (name value))

(define (content-text port)
  (let loop ([acc '()])
    (define c (read-char-or-special port))
    (cond
      [(eof-object? c) (list->string (reverse acc))]
      [(char? c) (loop (cons c acc))]
      [else (loop acc)])))

(define (png-of-image-snip snip)
  (with-handlers ([(lambda (e) #t) (lambda (e) #f)])
    (define bm (send snip get-bitmap))
    (and bm
         (let ([out (open-output-bytes)])
           (and (send bm save-file out 'png)
                (get-output-bytes out))))))

;; The text of the file at `path`, its pictures as placeholders, and what of
;; it the IDE cannot show. Runs on the server's loader.
(define (wxme-read path)
  (define wxme-port->port (dynamic-require 'wxme 'wxme-port->port))
  (define readable<%> (dynamic-require 'wxme 'readable<%>))
  (define comment-editor% (dynamic-require 'wxme/comment 'comment-editor%))
  (define image-snip% (dynamic-require 'racket/snip 'image-snip%))
  ;; Names of the boxes the IDE cannot edit, as the user knows them; the
  ;; toast that opens such a file read-only lists them.
  (define box-names
    (for/list ([k (in-list '((wxme/xml xml-editor% "XML box")
                             (wxme/scheme scheme-editor% "Racket box")
                             (wxme/text text-editor% "text box")
                             (wxme/test-case test-case% "test case")))])
      (cons (dynamic-require (car k) (cadr k)) (caddr k))))
  (define (box-name s)
    (or (for/first ([k (in-list box-names)] #:when (is-a? s (car k))) (cdr k))
        (object-name s)))
  ;; Only comment boxes become comments: Racket, text and XML boxes are
  ;; editors with a content port too, and commenting them out would hide
  ;; code and let a save destroy the boxes.
  (define (filter s)
    (cond
      [(is-a? s comment-editor%) (comment-box (content-text (send s get-content-port)))]
      [(is-a? s readable<%>)
       (read-box (box-name s)
                 (with-handlers ([(lambda (e) #t) (lambda (e) e)])
                   (send s read-special path #f #f #f)))]
      [else s]))
  (define file-in (open-input-file (if (string? path) path (format "~a" path))))
  (check-wxme-lengths! (with-handlers ([(lambda (e) #t) (lambda (e) (close-input-port file-in) (raise e))])
                         (begin0 (port->bytes file-in)
                                 (file-position file-in 0))))
  (define in (wxme-port->port file-in #t filter))
  ;; Read in blocks of bytes: a character at a time is about twice as slow
  ;; on large files. A special stops a block and comes as a procedure.
  (define out (open-output-bytes))
  (define buf (make-bytes 65536))
  (define images (make-hasheq))
  (define comments 0)
  (define unsupported '())
  (define (note! v)
    (define name (format "~a" v))
    (unless (member name unsupported) (set! unsupported (cons name unsupported))))
  (define (special! c)
    (cond
      [(comment-box? c)
       (set! comments (add1 comments))
       (write-string "#| " out)
       (write-string (string-replace (comment-box-text c) "|#" "| #") out)
       (write-string " |#" out)]
      ;; Fraction boxes come as their number.
      [(number? c) (write-string (number->string c) out)]
      [(read-box? c)
       (define v (read-box-value c))
       (if (number? v)
           (write-string (number->string v) out)
           (note! (read-box-name c)))]
      [(is-a? c image-snip%)
       (define png (png-of-image-snip c))
       (cond
         [png
          (define code (+ #xF0000 (hash-count images)))
          (hash-set! images (string->symbol (number->string code))
                     (bytes->string/latin-1 (base64-encode png #"")))
          (write-char (integer->char code) out)]
         [else (note! "image")])]
      [(object? c) (note! (object-name c))]
      [else (note! c)]))
  (dynamic-wind
   void
   (lambda ()
     (let loop ()
       (define n (read-bytes-avail! buf in))
       (cond
         [(eof-object? n) (void)]
         [(procedure? n) (special! (n #f #f #f #f)) (loop)]
         [else (write-bytes buf out 0 n) (loop)])))
   (lambda () (close-input-port in) (close-input-port file-in)))
  (hasheq 'text (bytes->string/utf-8 (get-output-bytes out) #\uFFFD)
          'images images
          'comments comments
          'unsupported (reverse unsupported)))

;; ---------------------------------------------------------------------------
;; [SECTION] Writing a WXME file
;; ---------------------------------------------------------------------------

;; Saves the request's text with the pictures of its images object as a
;; DrRacket file at `raw-path`; the three come as the request holds them.
;; Runs on the server's loader.
(define (wxme-write raw-path text-object images-object)
  ;; Without a file name, save-file would open a dialog and hold the loader
  ;; for good.
  (unless (and (string? raw-path) (not (string=? raw-path "")))
    (error 'wxme-write "could not save ~a" raw-path))
  (define path (simplify-path* (string->path raw-path)))
  (define text (string-of-source text-object))
  (define images (decode-source-images images-object))
  (define text% (dynamic-require 'racket/gui/base 'text%))
  (define image-snip% (dynamic-require 'racket/gui/base 'image-snip%))
  (define read-bitmap (dynamic-require 'racket/draw 'read-bitmap))
  (define editor (new text%))
  (define len (string-length text))
  (let loop ([start 0] [i 0])
    (cond
      [(= i len) (send editor insert (substring text start i) (send editor last-position))]
      [else
       (define c (string-ref text i))
       (define png (and (image-char? c) (hash-ref images c #f)))
       (cond
         [png
          (send editor insert (substring text start i) (send editor last-position))
          (define bm (read-bitmap (open-input-bytes png) 'png))
          (send editor insert (make-object image-snip% bm) (send editor last-position))
          (loop (add1 i) (add1 i))]
         [else (loop start (add1 i))])]))
  ;; Written beside the target and renamed over it, so a failure half way
  ;; (a full disk) leaves the old file as it was.
  (define-values (dir name dir?) (split-path path))
  (define tmp
    (build-path (if (path? dir) dir (current-directory))
                (format ".~a.vandrel-tmp-~a~a" name
                        (current-milliseconds) (random 1000000000))))
  (with-handlers ([(lambda (e) #t)
                   (lambda (e)
                     (with-handlers ([(lambda (e) #t) void]) (delete-file tmp))
                     (raise e))])
    (unless (send editor save-file tmp 'standard #f)
      (error 'wxme-write "could not save ~a" raw-path))
    ;; The file keeps the permissions it had.
    (when (file-exists? path)
      (file-or-directory-permissions tmp (file-or-directory-permissions path 'bits)))
    ;; What was written, so the program can tell its own file from a later
    ;; writer's (the rename keeps the inode, size and modification time).
    (define written (file-or-directory-stat tmp))
    (rename-file-or-directory tmp path #t)
    (hasheq 'saved #t
            'inode (hash-ref written 'inode)
            'size (hash-ref written 'size)
            'mtime-ns (hash-ref written 'modify-time-nanoseconds))))
