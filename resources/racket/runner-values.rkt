#lang racket/base
;; Values as the Interactions pane shows them: pictures as PNG segments,
;; number markup as text, and a printed result as a list of text and image
;; segments.
;;
;; [SECTION] Settings of the run
;; [SECTION] Images and number markup
;; [SECTION] Printed results
(require racket/list
         racket/pretty
         net/base64
         "common.rkt"
         "visualize.rkt")

(provide set-value-namespace!
         set-print-width!
         set-fraction-view!
         pick-up-number-markup!
         value->image
         number-markup?*
         number-markup->text
         make-value-printer)

;; ---------------------------------------------------------------------------
;; [SECTION] Settings of the run
;; ---------------------------------------------------------------------------

(define initial-print (current-print))
(define default-global-print-handler (global-port-print-handler))

;; The program's namespace, where its picture library is looked up.
(define user-namespace #f)
(define fraction-view 'decimal)
(define print-width 80)

(define (set-value-namespace! ns) (set! user-namespace ns))
(define (set-print-width! w) (set! print-width w))
(define (set-fraction-view! v) (set! fraction-view v))

;; ---------------------------------------------------------------------------
;; [SECTION] Images and number markup
;; ---------------------------------------------------------------------------

(define convertible?* (lambda (v) #f))
(define convert* (lambda (v fmt [default #f]) default))
(define convertible-found? #f)
(define convertible-path #f)
(define number-markup?-proc (lambda (v) #f))
(define number-markup-number* (lambda (v) #f))
(define image-cache (make-weak-hasheq))

(define (number-markup?* v) (number-markup?-proc v))

(define (pick-up-number-markup!)
  (when (module-declared? 'simple-tree-text-markup/data #f)
    (set! number-markup?-proc (dynamic-require 'simple-tree-text-markup/data 'number-markup?))
    (set! number-markup-number*
          (dynamic-require 'simple-tree-text-markup/data 'number-markup-number))))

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

;; ---------------------------------------------------------------------------
;; [SECTION] Printed results
;; ---------------------------------------------------------------------------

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
               (define t (drop-final-newlines (hash-ref (last segs) 'text) #f))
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

;; The program's `current-print`: each result goes out through `send` as a
;; "value" event.
(define (make-value-printer prev send)
  (lambda (v)
    (unless (void? v)
      (viz-note-result! v)
      (define segs (print-value-segments v prev))
      ;; A value of megabytes is not copied for a recording that is not on.
      (when (viz-recording?)
        (viz-note-output!
         (string-append
          (apply string-append
                 (for/list ([s segs]) (if (hash-has-key? s 'text) (hash-ref s 'text) "[image]")))
          "\n")))
      (define texts (for/list ([s segs] #:when (hash-has-key? s 'text)) (hash-ref s 'text)))
      (send (hasheq 'ev "value"
                    'text (if (and (pair? texts) (null? (cdr texts))) (car texts) (apply string-append texts))
                    'segments segs)))))
