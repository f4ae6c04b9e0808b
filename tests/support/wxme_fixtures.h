// DrRacket files with boxes, made for tests by a short Racket script run on
// a display (racket/gui/base and framework need one): a file with one
// comment box, one with a comment box and an XML box, and one with a
// fraction box. Loading racket/gui takes seconds of CPU: the files are
// made once per test run and kept in the shared test cache.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "support/test_cache.h"
#include "support/xvfb_server.h"

namespace vandrel::test {

// The comment box holds "a |# b", the XML box "<p>xmlcontent</p>"; both sit
// between "(define a 1)" and "(define b 2)". The XML box is written as
// DrRacket writes it: the whitespace flag, then the box's editor, under the
// class name that DrRacket files carry.
inline constexpr const char* kWxmeFixtureScript = R"RKT(#lang racket/base
(require racket/class racket/gui/base framework xml/xml-snipclass)
(define xml-box%
  (class xml-snip%
    (inherit get-editor)
    (define/override (write f)
      (send f put 0)
      (send (get-editor) write-to-file f))
    (define/override (copy) (new xml-box% [eliminate-whitespace-in-empty-tags? #t]))
    (super-new)))
(define xml-box-class
  (new (class snip-class%
         (define/override (read f) (new xml-box% [eliminate-whitespace-in-empty-tags? #t]))
         (super-new))))
(send xml-box-class set-classname (format "~s" '(lib "xml-snipclass.ss" "xml")))
(send xml-box-class set-version 1)
(send (get-the-snip-class-list) add xml-box-class)
(define (save path xml?)
  (define t (new text%))
  (send t insert "(define a 1)\n")
  (define c (new comment-box:snip%))
  (send (send c get-editor) insert "a |# b")
  (send t insert c (send t last-position))
  (send t insert "\n(define b 2)\n" (send t last-position))
  (when xml?
    (define x (new xml-box% [eliminate-whitespace-in-empty-tags? #t]))
    (send x set-snipclass xml-box-class)
    (send (send x get-editor) insert "<p>xmlcontent</p>")
    (send t insert x (send t last-position)))
  (unless (send t save-file path 'standard #f) (exit 3)))
(define args (current-command-line-arguments))
(save (vector-ref args 0) #f)
(save (vector-ref args 1) #t)
(define n (new text%))
(send n insert "(define a ")
(send n insert (number-snip:make-fraction-snip 7/3 #f) (send n last-position))
(send n insert ")\n" (send n last-position))
(unless (send n save-file (vector-ref args 2) 'standard #f) (exit 3))
)RKT";

// Runs the script: writes the three files into `dir`, or false (its output
// is in dir/"fixtures.log").
inline bool make_wxme_fixtures_now(const std::filesystem::path& racket, const std::filesystem::path& dir,
                                   const std::string& display) {
    const auto script = dir / "make-wxme-fixtures.rkt";
    {
        std::ofstream out(script, std::ios::binary);
        out << kWxmeFixtureScript;
        if (!out) return false;
    }
    // framework keeps preferences under HOME; give it a folder of its own.
    return run_ok({racket.string(), script.string(), (dir / "comment.rkt").string(), (dir / "xml.rkt").string(),
                   (dir / "number.rkt").string()},
                  {"DISPLAY=" + display, "HOME=" + dir.string(), "PATH=/usr/bin:/bin"}, dir / "fixtures.log",
                  // racket/gui and the framework load for a minute or more on a loaded machine.
                  std::chrono::seconds(300));
}

// Writes "comment.rkt", "xml.rkt" and "number.rkt" (7/3 in a box) into `dir` with `racket` on `display`;
// false when the script failed (its output is in dir/"fixtures.log").
inline bool make_wxme_fixtures(const std::filesystem::path& racket, const std::filesystem::path& dir,
                               const std::string& display) {
    namespace fs = std::filesystem;
    const char* const names[] = {"comment.rkt", "xml.rkt", "number.rkt"};
    // Named by what makes them, so another script or racket makes its own.
    const fs::path kept = shared_test_cache() /
        ("wxme-fixtures-" + std::to_string(std::hash<std::string>{}(std::string(kWxmeFixtureScript) + racket.string())));
    std::error_code ec;
    if (fs::is_directory(kept, ec)) {
        bool copied = true;
        for (const char* name : names)
            copied = fs::copy_file(kept / name, dir / name, fs::copy_options::overwrite_existing, ec) && copied;
        if (copied) return true;
    }
    if (!make_wxme_fixtures_now(racket, dir, display)) return false;
    // Whole or not at all: the folder arrives by a rename, and the first
    // test to make it wins.
    const fs::path part = kept.string() + ".part-" + std::to_string(::getpid());
    fs::create_directories(part, ec);
    for (const char* name : names) fs::copy_file(dir / name, part / name, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(part, kept, ec);
    fs::remove_all(part, ec);
    return true;
}

}  // namespace vandrel::test
