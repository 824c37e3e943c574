#pragma once

#include <cstddef>
#include <vector>

namespace tess {

// The first write to a page of memory fresh from the system faults it in. On
// a virtual machine whose host takes back the memory its guest frees, that
// fault costs the host's work too: 3 to 4 ms per MiB measured on one
// processor, a sixth of it with every processor writing its own part. A
// large list made on one thread then holds up everything after it.

// Writes a zero byte into each page of [data, data + bytes) side by side,
// for storage that holds no value yet. Below a few MiB it does nothing: such
// storage comes from the heap, whose pages are mostly in use already.
void touchPagesSideBySide(void* data, std::size_t bytes);

// Room for `count` values in `list`, past the values it holds, the new
// storage's pages touched side by side.
template <class T>
void reserveTouched(std::vector<T>& list, std::size_t count)
{
    if (count <= list.capacity()) {
        return;
    }
    list.reserve(count);
    touchPagesSideBySide(list.data() + list.size(), (list.capacity() - list.size()) * sizeof(T));
}

// A list of `count` default-made values, its pages touched side by side
// before the values are made.
template <class T>
std::vector<T> touchedList(std::size_t count)
{
    std::vector<T> list;
    reserveTouched(list, count);
    list.resize(count);
    return list;
}

// A list of `count` copies of `value`, its pages touched side by side first.
template <class T>
std::vector<T> touchedList(std::size_t count, const T& value)
{
    std::vector<T> list;
    reserveTouched(list, count);
    list.assign(count, value);
    return list;
}

}  // namespace tess
