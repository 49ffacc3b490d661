#pragma once
// Minimum, maximum and mean of a run of values that grows at its end and
// loses values at its front (a chart trace with a bounded history). The
// values are summarised in blocks of kBlock, so a query visits one summary
// per block and a drop at the front rereads at most one block.

#include <cstdint>
#include <deque>
#include <functional>

namespace kel {

class RunStats {
public:
    static constexpr int kBlock = 4096;

    void clear();
    void add(double y);
    // The oldest m values are gone; at(i) reads the i-th value still held
    // (0 = the oldest), for the block that lost only part of its values.
    void dropFront(int64_t m, const std::function<double(int64_t)> &at);

    int64_t count() const { return m_count; }
    // 0 while the run is empty.
    double min() const;
    double max() const;
    double mean() const;

private:
    struct Block {
        int n = 0;
        double min = 0;
        double max = 0;
        double sum = 0;
        void add(double y);
    };
    std::deque<Block> m_blocks;
    int64_t m_count = 0;
};

}  // namespace kel
