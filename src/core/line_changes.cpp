// Line differences by the fewest insertions and removals, and the three-way carry-over built on them.
#include "core/line_changes.h"

#include <algorithm>
#include <vector>

namespace edit_orvel::core::line_changes {

namespace {

// A pair of lines the two versions share: index in `before`, index in `after`.
struct Shared {
    int before = 0;
    int after = 0;
};

// The shared lines of before[from, from + n) and after[from, from + m) in order, by the
// fewest insertions and removals; nothing when that takes more than `limit` of them.
std::optional<QList<Shared>> shared_lines(const QStringList& a, const QStringList& b, int from, int n, int m, int limit)
{
    const int max = std::min(n + m, limit);
    // The furthest reach in `a` on each diagonal k = x - y, one snapshot per number of
    // changes d (diagonals -d-1 .. d+1), to walk the path back once the end is reached.
    const int offset = max + 1;
    std::vector<int> v(size_t(2 * max + 3), 0);
    std::vector<std::vector<int>> trace;
    int found = -1;
    for (int d = 0; d <= max && found < 0; ++d) {
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)])) ? v[size_t(offset + k + 1)]
                                                                                                 : v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && a[from + x] == b[from + y]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0)
        return std::nullopt;
    QList<Shared> shared;
    int x = n, y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& snapshot = trace[size_t(d)];
        const auto at = [&](int k) { return snapshot[size_t(k + d + 1)]; };
        const int k = x - y;
        const int previous_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const int previous_x = at(previous_k);
        const int previous_y = previous_x - previous_k;
        // The diagonal run after the step is lines both share.
        const int step_x = previous_k == k + 1 ? previous_x : previous_x + 1;
        while (x > step_x) {
            --x;
            --y;
            shared.append({from + x, from + y});
        }
        x = previous_x;
        y = previous_y;
    }
    while (x > 0 && y > 0) {
        --x;
        --y;
        shared.append({from + x, from + y});
    }
    std::reverse(shared.begin(), shared.end());
    return shared;
}

// Every pair of shared lines of the two versions, in order.
QList<Shared> all_shared(const QStringList& before, const QStringList& after, bool* complete)
{
    const int n = int(before.size()), m = int(after.size());
    int head = 0;
    while (head < n && head < m && before[head] == after[head])
        ++head;
    int tail = 0;
    while (tail < n - head && tail < m - head && before[n - 1 - tail] == after[m - 1 - tail])
        ++tail;
    QList<Shared> shared;
    shared.reserve(head + tail);
    for (int i = 0; i < head; ++i)
        shared.append({i, i});
    *complete = true;
    if (const auto middle = shared_lines(before, after, head, n - head - tail, m - head - tail, MAX_CHANGED_LINES))
        shared.append(*middle);
    else
        *complete = false;
    for (int i = tail; i > 0; --i)
        shared.append({n - i, m - i});
    return shared;
}

} // namespace

QList<text::LineEdit> changes(const QStringList& before, const QStringList& after)
{
    bool complete = true;
    const QList<Shared> shared = all_shared(before, after, &complete);
    QList<text::LineEdit> out;
    int next_before = 0, next_after = 0;
    const auto gap_to = [&](int until_before, int until_after) {
        if (until_before > next_before || until_after > next_after)
            out.append({next_before, until_before - next_before, after.mid(next_after, until_after - next_after)});
    };
    for (const Shared& pair : shared) {
        gap_to(pair.before, pair.after);
        next_before = pair.before + 1;
        next_after = pair.after + 1;
    }
    gap_to(int(before.size()), int(after.size()));
    return out;
}

QList<int> line_map(const QStringList& before, const QStringList& after)
{
    bool complete = true;
    QList<int> map(before.size(), -1);
    for (const Shared& pair : all_shared(before, after, &complete))
        map[pair.before] = pair.after;
    return map;
}

std::optional<QStringList> carry_over(const QStringList& base, const QStringList& edited, const QStringList& now)
{
    const QList<text::LineEdit> mine = changes(base, edited);
    const QList<text::LineEdit> theirs = changes(base, now);
    // Whether two changes of `base` meet: they share a line, or one inserts at a place that
    // lies within or at the edge of the other.
    const auto meet = [](const text::LineEdit& one, const text::LineEdit& other) {
        const int one_end = one.at + one.remove, other_end = other.at + other.remove;
        if (one.remove > 0 && other.remove > 0)
            return one.at < other_end && other.at < one_end;
        if (one.remove == 0)
            return other.at <= one.at && one.at <= other_end;
        return one.at <= other.at && other.at <= one_end;
    };
    QList<text::LineEdit> moved;
    moved.reserve(mine.size());
    qsizetype t = 0;
    int shift = 0;
    for (text::LineEdit edit : mine) {
        // Their changes wholly before this one move it by what they add or take.
        while (t < theirs.size() && theirs[t].at + theirs[t].remove <= edit.at && !meet(theirs[t], edit)) {
            shift += int(theirs[t].insert.size()) - theirs[t].remove;
            ++t;
        }
        // The very change made on both sides is in `now` already.
        bool made = false;
        for (qsizetype u = t; u < theirs.size() && theirs[u].at <= edit.at + edit.remove; ++u) {
            const text::LineEdit& other = theirs[u];
            if (other.at == edit.at && other.remove == edit.remove && other.insert == edit.insert)
                made = true;
            else if (meet(other, edit))
                return std::nullopt;
        }
        if (made)
            continue;
        edit.at += shift;
        moved.append(std::move(edit));
    }
    return text::apply_edits(now, moved);
}

} // namespace edit_orvel::core::line_changes
