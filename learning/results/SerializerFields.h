#pragma once

#include "learning/results/ByteCodec.h"
#include "learning/results/LearnResultSerializer.h"

#include <type_traits>

// A record's encoding is one field list, `fields(visit, record)`, calling
// visit(field) for every encoded field in order. The three visitors below
// turn that list into the size, the writer and the bounded reader.
namespace serializerfields {

using Byte = LearnResultSerializer::Byte;
using S = LearnResultSerializer;

struct SizeOf {
    std::uint64_t bytes = 0;
    template <class T>
    void operator()(const T& field) {
        bytes += S::serializedSize(field);
    }
};

struct WriteTo {
    Byte*& cursor;
    template <class T>
    void operator()(const T& field) {
        S::serialize(cursor, field);
    }
};

struct ReadFrom {
    const Byte*& cursor;
    const Byte* end;
    bool ok = true;
    template <class T>
    void operator()(T& field) {
        ok = ok && S::deserialize(cursor, end, field);
    }
};

template <class R, class Fields>
std::uint64_t sizeOf(const R& v, Fields fields) {
    SizeOf visit;
    fields(visit, v);
    return visit.bytes;
}

template <class R, class Fields>
void write(Byte*& cursor, const R& v, Fields fields) {
    WriteTo visit{cursor};
    fields(visit, v);
}

// All or nothing: the fields are read into a copy, so a failed read leaves
// v and cursor as they were, and fields outside the list keep their values.
template <class R, class Fields>
bool read(const Byte*& cursor, const Byte* end, R& v, Fields fields) {
    return bytecodec::transact(cursor, v, [end, fields](const Byte*& p, R& tmp) {
        ReadFrom visit{p, end};
        fields(visit, tmp);
        return visit.ok;
    });
}

// The base part B of a record, const when the record is.
template <class B, class D>
auto& asBase(D& record) {
    using Base = std::conditional_t<std::is_const<D>::value, const B, B>;
    return static_cast<Base&>(record);
}

}  // namespace serializerfields
