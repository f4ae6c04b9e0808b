# Reads an HTML page and prints, as JSON, its title, its first heading, the
# cells of every table row and the style and text of every span: an
# independent reading of the printed page for the print test.
import json
import sys
from html.parser import HTMLParser


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title = ""
        self.h1 = ""
        self.rows = []
        self.spans = []
        self.where = []
        self.span_stack = []

    def handle_starttag(self, tag, attrs):
        if tag in ("title", "h1", "td"):
            self.where.append(tag)
        if tag == "tr":
            self.rows.append([])
        if tag == "td" and self.rows:
            self.rows[-1].append("")
        if tag == "span":
            self.span_stack.append([dict(attrs).get("style", ""), ""])
        if tag == "img" and self.rows and self.rows[-1]:
            self.rows[-1][-1] += "\N{OBJECT REPLACEMENT CHARACTER}"

    def handle_endtag(self, tag):
        if tag in ("title", "h1", "td") and self.where and self.where[-1] == tag:
            self.where.pop()
        if tag == "span" and self.span_stack:
            self.spans.append(self.span_stack.pop())

    def handle_data(self, data):
        if self.where and self.where[-1] == "title":
            self.title += data
        elif self.where and self.where[-1] == "h1":
            self.h1 += data
        elif self.where and self.where[-1] == "td" and self.rows and self.rows[-1]:
            self.rows[-1][-1] += data
        for s in self.span_stack:
            s[1] += data


page = Page()
with open(sys.argv[1], encoding="utf-8") as f:
    page.feed(f.read())
page.close()
json.dump({"title": page.title, "h1": page.h1, "rows": page.rows, "spans": page.spans}, sys.stdout)
