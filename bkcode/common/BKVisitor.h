#pragma once
// Cyclic visitors over a closed list of classes.
//
//   Typelist<H, T>         a list of types: a head and the rest (NullType ends it)
//   MakeTypelist<Ts...>    the Typelist of the types, in order
//   Visitor<T, R>          one Visit(T&) returning R
//   CyclicVisitor<R, L>    a Visitor<T, R> for every T of the list L, and
//                          GenericVisit(host), which calls the Visit of the
//                          host's own class
//
// A visited class answers Accept(visitor) with visitor.GenericVisit(*this),
// so every class of the list reaches its own
// Visit without a cast on the visitor's side. A visitor of the list must
// handle every class in it: a missing Visit is a compile error.

namespace Brakko::Loki {

class NullType {};

template <class H, class T>
struct Typelist {
    using Head = H;
    using Tail = T;
};

template <class... Ts>
struct MakeTypelist {
    using Result = NullType;
};

template <class H, class... Ts>
struct MakeTypelist<H, Ts...> {
    using Result = Typelist<H, typename MakeTypelist<Ts...>::Result>;
};

template <class T, class R = void>
class Visitor {
public:
    using ReturnType = R;
    virtual ~Visitor() = default;
    virtual R Visit(T& visited) = 0;
};

namespace Detail {

// Visitor<T, R> for every T of the list.
template <class R, class TList>
class VisitorHierarchy;

template <class R>
class VisitorHierarchy<R, NullType> {};

template <class R, class H, class T>
class VisitorHierarchy<R, Typelist<H, T>> : public Visitor<H, R>, public VisitorHierarchy<R, T> {};

}  // namespace Detail

template <class R, class TList>
class CyclicVisitor : public Detail::VisitorHierarchy<R, TList> {
public:
    using ReturnType = R;

    template <class Visited>
    R GenericVisit(Visited& host)
    {
        Visitor<Visited, R>& visitor = *this;
        return visitor.Visit(host);
    }
};

}  // namespace Brakko::Loki
