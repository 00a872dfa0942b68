// Owners of the libraries' C records, so that no path can leak one.
#pragma once

#include <utility>

namespace KOVA {

template <typename T, auto Free>
class Owned {
public:
    explicit Owned(T* record = nullptr) : record_(record) {}
    Owned(Owned&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept
    {
        std::swap(record_, other.record_);
        return *this;
    }
    ~Owned() { Reset(); }

    T* Get() const { return record_; }
    T* operator->() const { return record_; }
    T& operator*() const { return *record_; }
    explicit operator bool() const { return record_ != nullptr; }

    /// For a call that hands out a new record.
    T** Out()
    {
        Reset();
        return &record_;
    }
    /// For a call that may grow, and so move, the container.
    T** Address() { return &record_; }

    /// For a caller that frees the record itself.
    T* Release() { return std::exchange(record_, nullptr); }

    void Reset()
    {
        if (record_ != nullptr) {
            Free(std::exchange(record_, nullptr));
        }
    }

private:
    T* record_;
};

/// Records linked by `next`, as a range: `for (const auto& raid : Chain(space->raids))`.
template <typename T>
class Chain {
public:
    explicit Chain(T* first) : record_(first) {}
    template <auto Free>
    explicit Chain(const Owned<T, Free>& owner) : record_(owner.Get())
    {}

    Chain begin() const { return *this; }
    Chain end() const { return Chain(nullptr); }
    T& operator*() const { return *record_; }
    void operator++() { record_ = record_->next; }
    bool operator==(const Chain&) const = default;

private:
    T* record_;
};

} // namespace KOVA
