#lang racket/base
;; Call tracing: a traced module's calls are written as "trace" output, one
;; line per call, indented by depth.
(require "runner-output.rkt")

(provide trace-annotate)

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

;; Annotates an expanded module; the annotator is made on first use.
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
