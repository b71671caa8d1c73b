#pragma once
// A list of heap items, each owned by the list. Items keep their address
// while they stay in the list. Removing an item (Delete, Extract, Replace)
// does not free it: its ownership passes to the caller, who frees it by
// dropping the returned pointer. Indexes are checked (EListError).
#include "foundation/Errors.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class TOwnedList {
    using TStore = std::vector<std::unique_ptr<T>>;

public:
    // Walks the items themselves, not their owning pointers.
    template <class Item, class Base>
    class TIter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::remove_const_t<Item>;
        using difference_type = std::ptrdiff_t;
        using reference = Item&;
        using pointer = Item*;
        TIter() = default;
        explicit TIter(Base it) : it_(it) {}
        Item& operator*() const { return **it_; }
        Item* operator->() const { return it_->get(); }
        TIter& operator++()
        {
            ++it_;
            return *this;
        }
        TIter operator++(int)
        {
            TIter old = *this;
            ++it_;
            return old;
        }
        bool operator==(const TIter& other) const { return it_ == other.it_; }

    private:
        Base it_{};
    };
    using iterator = TIter<T, typename TStore::iterator>;
    using const_iterator = TIter<const T, typename TStore::const_iterator>;

    TOwnedList() = default;
    ~TOwnedList() { Clear(); }
    TOwnedList(TOwnedList&&) noexcept = default;
    TOwnedList& operator=(TOwnedList&& other) noexcept
    {
        if (this != &other) {
            // The old items go last: other may belong to one of them.
            TOwnedList old(std::move(*this));
            items_ = std::move(other.items_);
            other.items_.clear();
        }
        return *this;
    }
    // Copies are deep; lists of polymorphic items cannot be copied (the
    // copy would slice them).
    TOwnedList(const TOwnedList& other) requires(!std::is_polymorphic_v<T>) { AddCopies(other); }
    TOwnedList& operator=(const TOwnedList& other) requires(!std::is_polymorphic_v<T>)
    {
        if (this != &other) {
            TOwnedList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    int Capacity() const { return static_cast<int>(items_.capacity()); }
    void SetCapacity(int capacity) { items_.reserve(static_cast<size_t>(capacity < 0 ? 0 : capacity)); }

    T& operator[](int index) { return *items_[Checked(index)]; }
    const T& operator[](int index) const { return *items_[Checked(index)]; }
    T& Last() { return (*this)[Count() - 1]; }
    const T& Last() const { return (*this)[Count() - 1]; }
    // -1 when item is not in the list (compared by address).
    int IndexOf(const T* item) const
    {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].get() == item)
                return static_cast<int>(i);
        return -1;
    }

    // The list takes the item; returns its index. An empty pointer is refused.
    int Add(std::unique_ptr<T> item)
    {
        Insert(Count(), std::move(item));
        return Count() - 1;
    }
    // index may be Count (append).
    void Insert(int index, std::unique_ptr<T> item)
    {
        if (index != Count())
            CheckListIndex(index, Count());
        if (!item)
            throw EListError("List item is empty");
        items_.insert(items_.begin() + index, std::move(item));
    }
    // Plain values are added as heap copies.
    int Add(const T& value) requires(!std::is_polymorphic_v<T>) { return Add(std::make_unique<T>(value)); }
    void Insert(int index, const T& value) requires(!std::is_polymorphic_v<T>)
    {
        Insert(index, std::make_unique<T>(value));
    }

    // Removes item index without freeing it; the caller owns it.
    std::unique_ptr<T> Delete(int index)
    {
        size_t i = Checked(index);
        std::unique_ptr<T> item = std::move(items_[i]);
        items_.erase(items_.begin() + index);
        return item;
    }
    // Removes item (by address) without freeing it; empty when absent.
    std::unique_ptr<T> Extract(const T* item)
    {
        int i = IndexOf(item);
        return i < 0 ? nullptr : Delete(i);
    }
    // Puts item at index and hands back the one it replaces.
    std::unique_ptr<T> Replace(int index, std::unique_ptr<T> item)
    {
        size_t i = Checked(index);
        if (!item)
            throw EListError("List item is empty");
        items_[i].swap(item);
        return item;
    }
    void Exchange(int index1, int index2) { items_[Checked(index1)].swap(items_[Checked(index2)]); }

    // Frees the items from the last to the first. Each item has left the
    // list before it is freed, so a destructor never sees a freed item.
    void Clear()
    {
        while (!items_.empty()) {
            std::unique_ptr<T> item = std::move(items_.back());
            items_.pop_back();
        }
        items_.shrink_to_fit();
    }

    iterator begin() { return iterator(items_.begin()); }
    iterator end() { return iterator(items_.end()); }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

private:
    size_t Checked(int index) const
    {
        CheckListIndex(index, Count());
        return static_cast<size_t>(index);
    }
    void AddCopies(const TOwnedList& other) requires(!std::is_polymorphic_v<T>)
    {
        items_.reserve(other.items_.size());
        for (const auto& item : other.items_)
            items_.push_back(std::make_unique<T>(*item));
    }

    TStore items_;
};
