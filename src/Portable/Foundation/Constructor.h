#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

// What a builder of T is given to build with. Each family of built classes
// specialises it beside its base class, naming the signature of create:
//
//   template <>
//   struct ConstructorSignature<SignalProcessor>
//   {
//       using Type = SignalProcessor*(VLPatch* context);
//   };
//
// There is deliberately no default: a translation unit that names a builder
// of T without seeing the specialisation fails to compile instead of quietly
// building a different class.
template <class T>
struct ConstructorSignature;

// The named part of a builder. The full name is a palette name: a category,
// optionally sub-categories, and the class name, joined by '.'; the short name
// (the text after the last '.', or the whole name without one) is the registry
// key and the class name written into documents.
//
// The builder keeps its own copy of the name, so builders made at run time
// from a scanned plug-in's name need not keep that text alive. Builders are
// neither copied nor moved, so that the name pointers they hand out stay valid
// for their lifetime.
template <class T>
class ConstructorT
{
public:
    explicit ConstructorT(std::string fullName)
        : fullName_(std::move(fullName)), shortNameOffset_(shortNameOffsetOf(fullName_))
    {
    }
    virtual ~ConstructorT() = default;

    ConstructorT(ConstructorT const&) = delete;
    ConstructorT& operator=(ConstructorT const&) = delete;

    const char* fullName() const { return fullName_.c_str(); }
    const char* shortName() const { return fullName_.c_str() + shortNameOffset_; }

private:
    static std::size_t shortNameOffsetOf(std::string const& fullName)
    {
        std::size_t const lastDot = fullName.rfind('.');
        return lastDot == std::string::npos ? 0 : lastDot + 1;
    }

    std::string fullName_;
    std::size_t shortNameOffset_;
};

template <class T, class Signature = typename ConstructorSignature<T>::Type>
class Constructor;

// A builder that can create a T; the base builds nothing.
template <class T, class... Args>
class Constructor<T, T*(Args...)> : public ConstructorT<T>
{
public:
    explicit Constructor(std::string fullName) : ConstructorT<T>(std::move(fullName)) {}

    // Returns a new T owned by the caller, or null.
    virtual T* create(Args...) { return nullptr; }
};

template <class T, class X, class Signature = typename ConstructorSignature<T>::Type>
class ConstructorImpl;

// The builder of class X. X is constructed from the builder's short name
// followed by the create arguments when it has such a constructor (contraptions
// take their type name so), otherwise from the create arguments alone.
template <class T, class X, class... Args>
class ConstructorImpl<T, X, T*(Args...)> : public Constructor<T>
{
public:
    explicit ConstructorImpl(std::string fullName) : Constructor<T>(std::move(fullName)) {}

    T* create(Args... args) override
    {
        static_assert(std::is_base_of_v<T, X>, "a builder of T must build a class derived from T");
        if constexpr (std::is_constructible_v<X, const char*, Args...>)
            return new X(this->shortName(), args...);
        else
            return new X(args...);
    }
};
