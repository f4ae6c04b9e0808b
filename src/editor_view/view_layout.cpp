// The view pass of the editor: metrics, the gutter's width, wheel
// scrolling, scroll requests, following the caret, the clamps, the visible
// line range and the call-head report.
#include <algorithm>
#include <cmath>

#include "editor_view/view.h"
#include "platform/numeric.h"

namespace vandrel::editor_view {

namespace {

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Nothing here may leave a scroll offset NaN or infinite: every later
// computation (visible lines, painting, hit testing) starts from it.
void sanitize(Vec2& v) {
    if (!std::isfinite(v.x)) v.x = 0;
    if (!std::isfinite(v.y)) v.y = 0;
}

// 0 still has one digit; 99 gives 2 and 100 gives 3.
std::uint64_t decimal_digits(std::uint64_t n) {
    std::uint64_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

}  // namespace

// The cap is applied after the conversion, so float_to_int has to cope with values far beyond hi.
std::uint64_t to_count(double v, std::uint64_t hi) { return std::min(float_to_int<std::uint64_t>(v), hi); }

float row_height_for(float font_size, float line_height) {
    // Whole pixels: a font size of 13 with a line height of 1.4 gives 18.2, so rows of 18.
    const float h = std::round(finite_or(font_size, 16.0f) * finite_or(line_height, 1.0f));
    // Two finite factors can still overflow to infinity, hence the second test. The lower bound of
    // 1 matters because the row height is used as a divisor.
    return std::clamp(finite_or(h, 20.0f), 1.0f, 4096.0f);
}

float gutter_width(std::uint64_t line_count, float char_width, bool show_line_numbers, bool repl) {
    if (repl) return 0;
    if (!show_line_numbers) return 26;
    const std::uint64_t d = std::max<std::uint64_t>(decimal_digits(std::max<std::uint64_t>(line_count, 99)), 2);
    return static_cast<float>(d) * char_width + 22 + 18;
}

ViewMetrics view_metrics(Rect rect, float font_size, float char_width, float row_height, bool show_line_numbers,
                         bool repl, std::uint64_t line_count) {
    // A broken or inverted rectangle becomes an empty one, so no negative or NaN size gets into
    // the metrics.
    if (!std::isfinite(rect.min.x) || !std::isfinite(rect.min.y) || !std::isfinite(rect.max.x) ||
        !std::isfinite(rect.max.y) || rect.max.x < rect.min.x || rect.max.y < rect.min.y)
        rect = Rect{{0, 0}, {0, 0}};
    ViewMetrics m;
    m.char_width = std::clamp(finite_or(char_width, 8.0f), 0.5f, 1024.0f);
    m.row_height = std::clamp(finite_or(row_height, 20.0f), 1.0f, 4096.0f);
    // Never 0, because visible_lines subtracts 1 from it.
    m.line_count = std::max<std::uint64_t>(line_count, 1);
    m.font_size = std::clamp(finite_or(font_size, 16.0f), 1.0f, 1024.0f);
    m.top_padding = repl ? 0.0f : 6.0f;
    m.gutter_width = gutter_width(m.line_count, m.char_width, show_line_numbers, repl);
    m.gutter_right = rect.min.x + m.gutter_width;
    m.origin = {repl ? rect.min.x : m.gutter_right + 6, rect.min.y + m.top_padding};
    // Can be negative: an empty rectangle with the top padding gives -6. Users have to clamp it,
    // as the next line and visible_lines do.
    m.view_height = rect.max.y - rect.min.y - m.top_padding;
    // Extra room below the text, so that it can be scrolled up until three rows of it remain at
    // the top.
    m.scroll_space = repl ? 0.0f : std::max(m.view_height - 3 * m.row_height, 0.0f);
    m.rect_right = rect.max.x;
    return m;
}

double widest_columns(const Editor& e, float font_size) {
    double w = static_cast<double>(e.widest_line);
    if (e.line_notes.empty()) return w;
    const double fs = std::isfinite(font_size) && font_size > 0 ? font_size : 16.0;
    // Notes are measured at a size rounded to whole pixels, expressed as a share of the font size:
    // at 16, 0.86 * 16 = 13.76 becomes 14, so r is 0.875.
    const double r = std::round(0.86 * fs) / fs;
    return std::max(w, e.note_extent.widest(e.buffer, e.line_notes, r));
}

float Editor::row_top(std::uint64_t line) const {
    return static_cast<float>(static_cast<double>(line) * row_height) + text_origin.y - scroll.y;
}

// Measured positions exist only for the columns from first on, one per entry of xs; before and
// after them a fixed cell width is assumed. With first 10, five entries and cells of 8, column 17
// lies 3 * 8 behind the position of column 14.
double LaidOutRow::x_of(std::uint64_t column) const {
    column = std::min(column, length);
    if (xs.empty() || column < first) return static_cast<double>(column) * cell;
    const std::uint64_t i = column - first;
    if (i < xs.size()) return x0 + xs[i];
    return x0 + xs.back() + static_cast<double>(i - (xs.size() - 1)) * cell;
}

// The inverse of x_of for placing a caret: it finds the nearest boundary between characters, where
// column_under finds the character that covers the point.
std::uint64_t LaidOutRow::column_at(double x) const {
    x = std::max(x, 0.0);
    const double c = cell > 0 ? cell : 1.0;
    if (xs.empty()) return std::min(to_count(std::round(x / c), length), length);
    if (x < x0) return std::min(to_count(std::round(x / c), first), first);
    const double span_end = x0 + xs.back();
    if (x > span_end) {
        const std::uint64_t last = first + (xs.size() - 1);
        const std::uint64_t more = to_count(std::round((x - span_end) / c), length);
        // The room left in the row is subtracted rather than the sum compared, so that the
        // addition cannot overflow.
        return std::min(last + std::min(more, length - std::min(last, length)), length);
    }
    // The char boundary nearest to the point, within the span.
    const float xc = static_cast<float>(x - x0);
    // Needs xs in ascending order. With xs 0, 8, 20 and a point at 13 the search stops at 20; 13
    // is 5 from 8 and 7 from 20, so the result is the entry for 8. A tie goes to the left.
    const auto after = std::lower_bound(xs.begin(), xs.end(), xc);
    std::size_t i = static_cast<std::size_t>(after - xs.begin());
    if (i >= xs.size()) i = xs.size() - 1;
    else if (i > 0 && xc - xs[i - 1] <= xs[i] - xc) i -= 1;
    return std::min(first + i, length);
}

std::uint64_t LaidOutRow::column_under(double x) const {
    x = std::max(x, 0.0);
    const double c = cell > 0 ? cell : 1.0;
    if (xs.empty()) return std::min(to_count(std::floor(x / c), length), length);
    if (x < x0) return std::min(to_count(std::floor(x / c), first), first);
    const double span_end = x0 + xs.back();
    if (x >= span_end) {
        const std::uint64_t last = first + (xs.size() - 1);
        const std::uint64_t more = to_count(std::floor((x - span_end) / c), length);
        return std::min(last + std::min(more, length - std::min(last, length)), length);
    }
    // The last boundary at or before the point starts the char it is on.
    const float xc = static_cast<float>(x - x0);
    // With the same xs 0, 8, 20, a point at 19 still belongs to the character that starts at 8,
    // although column_at would choose 20.
    const auto after = std::upper_bound(xs.begin(), xs.end(), xc);
    const std::size_t i = after == xs.begin() ? 0 : static_cast<std::size_t>(after - xs.begin()) - 1;
    return std::min(first + i, length);
}

float Editor::column_x(std::uint64_t line, std::uint64_t column) const {
    const double left = static_cast<double>(text_origin.x) - scroll.x;
    // A row that has been laid out gives its measured position; any other falls back to the fixed
    // character width, so the answer can shift once the row is laid out.
    if (auto it = row_cache.find(line); it != row_cache.end() && !it->second.xs.empty())
        return static_cast<float>(left + it->second.x_of(column));
    return static_cast<float>(left + static_cast<double>(column) * char_width);
}

// The result is not limited to the lines of the buffer: a point below the text gives a line past
// the end, which the caller must clamp.
std::uint64_t Editor::line_at_y(float y) const {
    const double rel = (static_cast<double>(y) - text_origin.y + scroll.y) / std::max(row_height, 1.0f);
    return to_count(std::floor(rel), std::numeric_limits<std::uint64_t>::max());
}

void Editor::apply_wheel(Vec2 delta, bool shift, double now) {
    float dx = finite_or(delta.x, 0), dy = finite_or(delta.y, 0);
    if (dx == 0 && dy == 0) return;
    if (dx == 0 && shift) {
        scroll.x -= dy;  // Shift turns the wheel horizontal
    } else {
        // The axis is locked for the length of a gesture; a pause of more than 0.25 starts a new
        // one.
        if (now - wheel_time > 0.25) wheel_axis = WheelAxis::None;
        wheel_time = now;
        const float ax = std::fabs(dx), ay = std::fabs(dy);
        switch (wheel_axis) {
            case WheelAxis::Vertical:
                // Leaving a locked axis takes a clear change, more than 3 to 1, so a slightly
                // slanted gesture does not wobble. A first event of (4, 3) locks to vertical, as 4
                // is not above 4.5; (8, 3) stays vertical, and (10, 3) switches.
                if (ax > 3 * ay) wheel_axis = WheelAxis::Horizontal, dy = 0;
                else dx = 0;
                break;
            case WheelAxis::Horizontal:
                if (ay > 3 * ax) wheel_axis = WheelAxis::Vertical, dx = 0;
                else dy = 0;
                break;
            case WheelAxis::None:
                if (ax > 1.5f * ay) wheel_axis = WheelAxis::Horizontal, dy = 0;
                else wheel_axis = WheelAxis::Vertical, dx = 0;
                break;
        }
        scroll.x -= dx;
        scroll.y -= dy;
    }
    hover_rest.reset();
    sanitize(scroll);
}

// Requests are served first, then the caret is followed, and the clamps come last, so each of the
// steps before may overshoot. Every request is cleared as it is served and acts only once.
void Editor::scroll_pass(const ViewMetrics& m, bool follow_caret) {
    const float rh = m.row_height, vh = m.view_height;
    sanitize(scroll);
    const CharPos head = buffer.primary_selection().head;
    const float yc = static_cast<float>(static_cast<double>(buffer.char_to_line(head).value) * rh);

    if (vim_scroll) {
        const auto [kind, amount] = *vim_scroll;
        vim_scroll.reset();
        switch (kind) {
            case editor::VimScroll::Center: scroll.y = yc - (vh - rh) / 2; break;
            case editor::VimScroll::Top: scroll.y = yc; break;
            case editor::VimScroll::Bottom: scroll.y = yc + rh - vh; break;
            case editor::VimScroll::Lines: scroll.y += static_cast<float>(static_cast<double>(amount) * rh); break;
        }
        // Centre, top and bottom place the view themselves. A pending reveal would spoil that:
        // after Top the caret is inside the two-row margin and the view would move again.
        // Scrolling by lines does want the caret kept in view.
        reveal_caret = kind == editor::VimScroll::Lines;
    }

    // Scrolls sideways just enough to show the caret's column.
    const float xc = static_cast<float>(static_cast<double>(buffer.column_of(head).value) * m.char_width);
    const float w = m.rect_right - m.origin.x - 12 - 8;
    auto reveal_column = [&] {
        // Leaves some context around the caret. With characters of 8 and w at 400, a caret at 390
        // passes the limit of 384 and scrolls to 390 - 400 + 32 = 22.
        if (xc < scroll.x) scroll.x = std::max(xc - 4 * m.char_width, 0.0f);
        else if (xc > scroll.x + w - 2 * m.char_width) scroll.x = xc - w + 4 * m.char_width;
    };

    bool had_line_request = false;
    if (scroll_to_line) {
        had_line_request = true;
        const float yl = static_cast<float>(static_cast<double>(*scroll_to_line) * rh);
        scroll_to_line.reset();
        // A line that is already in full view does not move the text unless centring was asked
        // for; otherwise it lands 35 percent down the pane.
        if (center_on_scroll || yl < scroll.y || yl + rh > scroll.y + vh) scroll.y = yl - 0.35f * vh;
        // A jump lands anywhere in a line: the view follows it sideways too.
        reveal_column();
        reveal_caret = false;
        center_on_scroll = false;
    }

    // A line request wins over the caret in the same pass. Without follow_caret the reveal stays
    // pending for a later pass.
    if (!had_line_request && follow_caret && reveal_caret) {
        const float margin = 2 * rh;
        if (yc < scroll.y + margin) scroll.y = yc - margin;
        else if (yc + rh > scroll.y + vh - margin) scroll.y = yc + rh - vh + margin;
        reveal_column();
        reveal_caret = false;
    }
    sanitize(scroll);

    // For 100 lines of 20 in a height of 600 this is 2000 + 540, so max_y is 1940 and the last 60
    // pixels of text, three rows, stay visible.
    const double content = static_cast<double>(m.line_count) * rh + m.scroll_space;
    const float max_y = static_cast<float>(std::max(content - vh, 0.0));
    scroll.y = std::min(std::max(scroll.y, 0.0f), finite_or(max_y, 0));

    // The caret's line counts before the rows are laid out: a line typed or
    // pasted in one frame is scrolled to at once.
    const double caret_line = static_cast<double>(buffer.line_len(buffer.char_to_line(head)).value);
    const double wide = std::max(widest_columns(*this, m.font_size), caret_line) * m.char_width;
    // Subtracts 32 more than the width used to reveal the caret, so a caret at the end of the
    // widest line can be scrolled clear of the right edge.
    const float max_x = static_cast<float>(std::max(wide - (m.rect_right - m.origin.x - 12 - 40), 0.0));
    scroll.x = std::min(std::max(scroll.x, 0.0f), finite_or(max_x, 0));
    sanitize(scroll);
}

std::pair<std::uint64_t, std::uint64_t> Editor::visible_lines(const ViewMetrics& m) const {
    const std::uint64_t last_line = m.line_count - 1;
    const std::uint64_t first = to_count(std::floor(scroll.y / m.row_height), last_line);
    const std::uint64_t rows = to_count(std::ceil(std::max(m.view_height, 0.0f) / m.row_height), last_line);
    // Both ends are inclusive. The extra row covers a first row that is partly scrolled off: at
    // scroll 30 with rows of 20 and a height of 100, the range is 1 to 7.
    return {first, std::min(last_line, first + rows + 1)};
}

void Editor::report_call_head(bool focused) {
    const editor::Selection& sel = buffer.primary_selection();
    // Without focus, or with text selected, the last report simply stands.
    if (!focused || !sel.empty()) return;
    auto head = buffer.enclosing_call_head(sel.head);
    if (!head) {
        // Outside every call the box goes.
        if (last_call_head) push_request(EditorRequest{EditorRequest::CallHead{}});
        // Forgotten so that going back into the same call reports it again.
        last_call_head.reset();
        return;
    }
    // The caret moving about within calls of the same head queues nothing new.
    if (last_call_head && *last_call_head == head->text && !last_call_head->empty()) return;
    last_call_head = head->text;
    push_request(EditorRequest{EditorRequest::CallHead{head->text}});
}

}  // namespace vandrel::editor_view
