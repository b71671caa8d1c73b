#pragma once
// Blocks of a file worked on by several threads and handed back in their
// order on the calling thread, with a bounded number held in memory.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The number of threads for a file run of `bytes`: requested when above 0,
// else the machine's cores; never more than one per `perThread` bytes.
inline int FileThreads(int requested, long long bytes, long long perThread)
{
    const unsigned cores = std::thread::hardware_concurrency();
    const long long wanted = requested > 0 ? requested : cores == 0 ? 1 : cores;
    const long long useful = 1 + bytes / (perThread > 0 ? perThread : 1);
    return static_cast<int>(wanted < useful ? wanted : useful);
}

// TBlock needs a member std::exception_ptr Error. The calling thread fills
// the block Free() gives and Submit()s it; work(worker, block) turns it on
// one of the threads (worker 0 to threads - 1, each index used by one
// thread at a time); done(block) takes the blocks in order on the calling
// thread, within Free() and Finish(). With threads 1 work and done run
// within Submit(). An exception from work is raised on the calling thread
// when its block's turn comes. At most 2 * threads + 1 blocks are held.
template <class TBlock>
class TOrderedBlocks {
public:
    using TWork = std::function<void(int worker, TBlock&)>;
    using TDone = std::function<void(TBlock&)>;

    TOrderedBlocks(int threads, TWork work, TDone done)
        : work_(std::move(work)), done_(std::move(done)), limit_(static_cast<std::size_t>(2 * threads + 1))
    {
        if (threads > 1)
            for (int i = 0; i < threads; ++i)
                threads_.emplace_back([this, i] { Run(i); });
    }
    ~TOrderedBlocks()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        todoCv_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    TOrderedBlocks(const TOrderedBlocks&) = delete;
    TOrderedBlocks& operator=(const TOrderedBlocks&) = delete;

    TBlock& Free()
    {
        while (inFlight_.size() >= limit_)
            HandFront();
        if (free_.empty()) {
            slots_.push_back(std::make_unique<TSlot>());
            free_.push_back(slots_.back().get());
        }
        filling_ = free_.back();
        filling_->block.Error = nullptr;
        return filling_->block;
    }
    void Submit()
    {
        TSlot* slot = filling_;
        free_.pop_back();
        filling_ = nullptr;
        if (threads_.empty()) {
            free_.push_back(slot);
            work_(0, slot->block);
            done_(slot->block);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot->ready = false;
            todo_.push_back(slot);
        }
        todoCv_.notify_one();
        inFlight_.push_back(slot);
    }
    void Finish()
    {
        while (!inFlight_.empty())
            HandFront();
    }

private:
    struct TSlot {
        TBlock block;
        bool ready = false;
    };

    void HandFront()
    {
        TSlot* front = inFlight_.front();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            doneCv_.wait(lock, [front] { return front->ready; });
        }
        inFlight_.pop_front();
        free_.push_back(front);
        if (front->block.Error)
            std::rethrow_exception(front->block.Error);
        done_(front->block);
    }
    void Run(int index)
    {
        while (true) {
            TSlot* slot = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                todoCv_.wait(lock, [this] { return stop_ || !todo_.empty(); });
                if (stop_)
                    return;
                slot = todo_.front();
                todo_.pop_front();
            }
            try {
                work_(index, slot->block);
            } catch (...) {
                slot->block.Error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot->ready = true;
            }
            doneCv_.notify_all();
        }
    }

    TWork work_;
    TDone done_;
    std::size_t limit_;
    std::vector<std::unique_ptr<TSlot>> slots_;
    std::vector<TSlot*> free_;
    std::deque<TSlot*> inFlight_;
    TSlot* filling_ = nullptr;
    std::mutex mutex_;
    std::condition_variable todoCv_, doneCv_;
    std::deque<TSlot*> todo_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
