/*
 * Summarises a run of values kept as a deque of blocks of at most kBlock values, each holding its
 * count, extremes and sum; add appends to the last block, dropFront removes from the front, and
 * queries combine the block summaries.
 */
#include "RunStats.h"

#include <algorithm>

namespace kel {

void RunStats::Block::add(double y) {
    if (n == 0) {
        min = max = y;
    } else {
        min = std::min(min, y);
        max = std::max(max, y);
    }
    sum += y;
    ++n;
}

void RunStats::clear() {
    m_blocks.clear();
    m_count = 0;
}

void RunStats::add(double y) {
    // A new block opens only when the last is full, so only the front and back blocks can hold
    // fewer than kBlock values.
    if (m_blocks.empty() || m_blocks.back().n >= kBlock) m_blocks.emplace_back();
    m_blocks.back().add(y);
    ++m_count;
}

void RunStats::dropFront(int64_t m, const std::function<double(int64_t)> &at) {
    m = std::min(m, m_count);
    if (m <= 0) return;
    m_count -= m;
    while (m > 0 && !m_blocks.empty()) {
        Block &front = m_blocks.front();
        if (m >= front.n) {
            m -= front.n;
            m_blocks.pop_front();
            continue;
        }
        // Part of the front block is left: summarise what it still holds.
        Block rest;
        // Example: a 4096-value front block losing 100 values keeps 3996, reread as
        // at(0)..at(3995).
        const int keep = front.n - int(m);
        for (int i = 0; i < keep; ++i) rest.add(at(i));
        front = rest;
        m = 0;
    }
}

double RunStats::min() const {
    if (m_blocks.empty()) return 0;
    double v = m_blocks.front().min;
    for (const Block &b : m_blocks) v = std::min(v, b.min);
    return v;
}

double RunStats::max() const {
    if (m_blocks.empty()) return 0;
    double v = m_blocks.front().max;
    for (const Block &b : m_blocks) v = std::max(v, b.max);
    return v;
}

double RunStats::mean() const {
    if (m_count == 0) return 0;
    double sum = 0;
    for (const Block &b : m_blocks) sum += b.sum;
    return sum / double(m_count);
}

}  // namespace kel
