#lang racket/base
;; Execution recorder used by the runner. Until it records, every entry point
;; leaves the program alone: annotation returns the syntax unchanged and the
;; notes are dropped.
(provide viz-annotate
         viz-annotate-top
         viz-start!
         viz-finish!
         set-viz-emitter!
         set-viz-image-encoder!
         viz-note-output!
         viz-note-result!)

(define emitter void)
(define image-encoder (lambda (v) #f))

(define (set-viz-emitter! f) (set! emitter f))
(define (set-viz-image-encoder! f) (set! image-encoder f))
(define (viz-annotate expanded source-name original source-text) expanded)
(define (viz-annotate-top expanded source-name original source-text) expanded)
(define (viz-start!) (void))
(define (viz-finish! failed?) (void))
(define (viz-note-output! text) (void))
(define (viz-note-result! value) (void))
