// Bounded ring buffer over any element type. One slot always stays free, so a
// ring of N slots holds N - 1 elements. A second, independent reader can walk
// the same elements without disturbing the first; the writer does not wait for
// it. The ring has no lock of its own: its owner guards it.
#ifndef PEXADRIN_OBJQUEUE_H
#define PEXADRIN_OBJQUEUE_H

#include <cstdint>
#include <memory>

template <class T>
class CObjQueue {
public:
    CObjQueue() = default;
    CObjQueue(const CObjQueue &) = delete;
    CObjQueue &operator=(const CObjQueue &) = delete;
    virtual ~CObjQueue() = default;

    void InitQueue(uint32_t capacity) {
        m_storage.reset(capacity ? new T[capacity]() : nullptr);
        m_capacity = capacity;
        m_read = m_write = m_readAux = 0;
    }

    bool IsFull() const {
        // An uninitialised ring has no slot to write into.
        if (m_capacity == 0) return true;
        if (m_read > 0) return m_write == m_read - 1;
        return m_write == m_capacity - 1;
    }

    bool PushMsg(const T &element) {
        if (IsFull()) return false;  // the newest is dropped, queued ones stay
        m_storage[m_write] = element;
        m_write = Next(m_write);
        return true;
    }

    bool PopMsg(T &element) { return Pop(m_read, element); }
    bool PopMsgAux(T &element) { return Pop(m_readAux, element); }
    bool IsEmpty() const { return m_read == m_write; }
    bool IsEmptyAux() const { return m_readAux == m_write; }

    void ResetQueue() {
        m_storage.reset();
        m_capacity = 0;
        m_read = m_write = m_readAux = 0;
    }

    uint32_t Capacity() const { return m_capacity; }

private:
    uint32_t Next(uint32_t index) const { return index + 1 >= m_capacity ? 0 : index + 1; }

    bool Pop(uint32_t &index, T &element) {
        if (index == m_write) return false;
        element = m_storage[index];
        index = Next(index);
        return true;
    }

    std::unique_ptr<T[]> m_storage;
    uint32_t m_capacity = 0;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    uint32_t m_readAux = 0;
};

#endif
