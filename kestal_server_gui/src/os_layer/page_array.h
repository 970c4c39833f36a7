#pragma once

#include <cstddef>
#include <cstring>
#include <sys/mman.h>
#include <type_traits>

namespace os_layer {

// A growing array kept in pages of its own (mmap) rather than on the heap: mmap and
// munmap take no lock of the C library's, unlike malloc, so signal and exit handlers may
// use it too. For plain values only. Not copyable.
template <typename T>
class PageArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PageArray() = default;
    ~PageArray()
    {
        if (m_items)
            ::munmap(m_items, m_capacity * sizeof(T));
    }
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;

    std::size_t size() const { return m_size; }
    T& operator[](std::size_t index) { return m_items[index]; }
    const T& operator[](std::size_t index) const { return m_items[index]; }
    void clear() { m_size = 0; }
    // Keeps the first `size` items.
    void truncate(std::size_t size)
    {
        if (size < m_size)
            m_size = size;
    }
    void removeAt(std::size_t index)
    {
        std::memmove(m_items + index, m_items + index + 1, (m_size - index - 1) * sizeof(T));
        --m_size;
    }

    // False when no memory was found for it.
    bool insert(std::size_t index, const T& item)
    {
        if (m_size == m_capacity && !grow())
            return false;
        std::memmove(m_items + index + 1, m_items + index, (m_size - index) * sizeof(T));
        m_items[index] = item;
        ++m_size;
        return true;
    }
    bool append(const T& item) { return insert(m_size, item); }

private:
    bool grow()
    {
        const std::size_t capacity = m_capacity ? m_capacity * 2 : (4096 + sizeof(T) - 1) / sizeof(T);
        void* pages = ::mmap(nullptr, capacity * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return false;
        T* items = static_cast<T*>(pages);
        if (m_size)
            std::memcpy(items, m_items, m_size * sizeof(T));
        if (m_items)
            ::munmap(m_items, m_capacity * sizeof(T));
        m_items = items;
        m_capacity = capacity;
        return true;
    }

    T* m_items = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}  // namespace os_layer
