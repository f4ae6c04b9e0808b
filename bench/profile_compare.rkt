#lang racket/base
;; racket bench/profile_compare.rkt [ROUNDS]
;;
;; The runner's profile of a program beside the profile Racket's own `profile`
;; library takes of the same program, each ROUNDS times (default 5):
;;   - (fib 27), (fib 32);
;;   - a program whose time is in `sort`, followed by a cheap call of its own.
;; The runner (copied with its siblings to a temporary folder and compiled
;; there) is sent a profile run request and its "profile" event is read. The
;; library's profile is taken in a fresh namespace as the runner takes it:
;; the module is declared and its language instantiated first, then its
;; instantiation runs under `profile-thunk` with a sampling delay of 0.001 s.
;; Printed per round: total milliseconds and the three heaviest rows by self
;; time (name and self milliseconds), and for the sort program the self time
;; of `cheap`.
(require racket/file racket/list racket/port racket/system json
         (only-in profile profile-thunk) profile/structs)

(define rounds
  (let ([args (current-command-line-arguments)])
    (if (> (vector-length args) 0) (string->number (vector-ref args 0)) 5)))

(define here (let-values ([(dir name _) (split-path (path->complete-path (find-system-path 'run-file)))]) dir))
(define racket-exe (find-executable-path (find-system-path 'exec-file)))

(define programs
  (list (cons "fib 27" "#lang racket\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(fib 27)\n")
        (cons "fib 32" "#lang racket\n(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))\n(fib 32)\n")
        (cons "sort"
              (string-append "#lang racket\n"
                             "(define big (for/list ([i 100000]) (modulo (* i 7919) 100003)))\n"
                             "(define (cheap xs) (car xs))\n"
                             "(define sorted (for/last ([k 6]) (sort big <)))\n"
                             "(cheap sorted)\n"))))

;; (total (name . self) ...) with the rows heaviest first.
(define (summary total rows)
  (cons total (sort rows > #:key cdr)))

(define (runner-profile folder source)
  (define-values (proc out in err)
    (subprocess #f #f (current-error-port) racket-exe (build-path folder "runner.rkt")))
  (write-json (hasheq 'cmd "run" 'path (json-null) 'source source 'offset 0
                      'language (hasheq 'kind "module") 'options (hasheq 'instrument "profile"))
              in)
  (newline in)
  (flush-output in)
  (begin0
    (let loop ()
      (define line (read-line out))
      (cond
        [(eof-object? line) #f]
        [else
         (define ev (string->jsexpr line))
         (if (equal? (hash-ref ev 'ev #f) "profile")
             (summary (hash-ref ev 'total_ms)
                      (for/list ([n (hash-ref ev 'nodes)]) (cons (hash-ref n 'name) (hash-ref n 'self_ms))))
             (loop))]))
    (close-output-port in)
    (subprocess-kill proc #t)
    (subprocess-wait proc)))

(define (library-profile folder source)
  (define file (build-path folder "program.rkt"))
  (call-with-output-file file (lambda (o) (write-string source o)) #:exists 'truncate)
  (define result #f)
  (parameterize ([current-namespace (make-base-namespace)])
    (namespace-require 'racket)
    (module-declared? file #t)
    (profile-thunk (lambda () (parameterize ([current-output-port (open-output-nowhere)])
                                (dynamic-require file #f)))
                   #:delay 0.001
                   #:render (lambda (p order)
                              (set! result
                                    (summary (exact->inexact (profile-total-time p))
                                             (for/list ([n (profile-nodes p)])
                                               (cons (format "~a" (or (node-id n) "???"))
                                                     (exact->inexact (node-self n)))))))))
  result)

(define (show who s cheap?)
  (cond
    [(not s) (printf "  ~a: no profile\n" who)]
    [else
     (printf "  ~a: total ~a ms, ~a rows;" who (real->decimal-string (car s) 1) (length (cdr s)))
     (for ([r (take (cdr s) (min 3 (length (cdr s))))])
       (printf " ~a ~a" (car r) (real->decimal-string (cdr r) 1)))
     (when cheap?
       (printf "; cheap ~a" (real->decimal-string (for/sum ([r (cdr s)] #:when (equal? (car r) "cheap")) (cdr r)) 1)))
     (newline)]))

(define folder (make-temporary-file "profile-compare-~a" 'directory))
(for ([f (directory-list (build-path here 'up "resources" "racket"))]
      #:when (regexp-match? #rx"[.]rkt$" (path->string f)))
  (copy-file (build-path here 'up "resources" "racket" f) (build-path folder f)))
(unless (system* (find-executable-path "raco") "make" (build-path folder "runner.rkt"))
  (error 'profile-compare "raco make failed"))

(for ([p programs])
  (printf "~a\n" (car p))
  (for ([i rounds])
    (show "runner " (runner-profile folder (cdr p)) (equal? (car p) "sort"))
    (show "library" (library-profile folder (cdr p)) (equal? (car p) "sort"))))
(delete-directory/files folder)
