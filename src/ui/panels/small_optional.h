// Optional values in the room of the value alone, for the records the structure tree keeps
// one of per node: a file written out again and again has tens of thousands of nodes, and a
// std::optional pads every field to twice its size. Each reads and compares as the
// std::optional of its value and converts to it.
#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QStringList>

#include <climits>
#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace edit_orvel::ui {

namespace small_optional_detail {

template <typename T>
struct is_std_optional : std::false_type {};
template <typename T>
struct is_std_optional<std::optional<T>> : std::true_type {};

// An int in four bytes; absent is INT_MIN, which no line, column, index or number of a node
// ever is.
struct IntStore {
    int value = INT_MIN;
    static IntStore of(int v) { return IntStore{v}; }
    bool present() const { return value != INT_MIN; }
    const int& get() const { return value; }
};

// A text in the room of a QString: absent is the null string, and an empty text that is
// present is kept as an empty string that is not null.
struct TextStore {
    QString value;
    static TextStore of(QString v)
    {
        if (v.isNull())
            return TextStore{QStringLiteral("")};
        return TextStore{std::move(v)};
    }
    bool present() const { return !value.isNull(); }
    const QString& get() const { return value; }
};

// A value in the room of a pointer, shared by every copy: for values most records lack, a
// list of texts say. Every empty value that is present is one and the same.
template <typename T>
struct SharedStore {
    struct Shared : QSharedData {
        explicit Shared(T v) : value(std::move(v)) {}
        T value;
    };
    QExplicitlySharedDataPointer<Shared> shared;

    static SharedStore of(T v)
    {
        SharedStore out;
        out.shared = v.isEmpty() ? empty() : new Shared(std::move(v));
        return out;
    }
    bool present() const { return shared != nullptr; }
    const T& get() const
    {
        static const T none;
        return shared ? shared->value : none;
    }

private:
    static Shared* empty()
    {
        // Never let go: it is the one empty value of every record.
        static Shared* const one = [] {
            auto* s = new Shared(T());
            s->ref.ref();
            return s;
        }();
        return one;
    }
};

// What a small optional of T compares with as with its value: anything T compares with but
// another optional or std::nullopt.
template <typename U, typename Self, typename T>
concept plain_operand = !std::is_same_v<std::remove_cvref_t<U>, Self> && !is_std_optional<std::remove_cvref_t<U>>::value &&
                        !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                        requires(const T& t, const U& u) {
                            { t == u } -> std::convertible_to<bool>;
                        };

template <typename T, typename Store>
class SmallOptional {
public:
    SmallOptional() = default;
    SmallOptional(std::nullopt_t) {}
    SmallOptional(const T& value) : store_(Store::of(value)) {}
    SmallOptional(T&& value) : store_(Store::of(std::move(value))) {}
    SmallOptional(const std::optional<T>& value) : store_(value ? Store::of(*value) : Store{}) {}
    SmallOptional(std::optional<T>&& value) : store_(value ? Store::of(std::move(*value)) : Store{}) {}
    // Anything a T is made from, as for std::optional<T>: a literal for a text, say.
    template <typename U>
        requires(std::is_constructible_v<T, U> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
                 !std::is_same_v<std::remove_cvref_t<U>, SmallOptional> && !is_std_optional<std::remove_cvref_t<U>>::value &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    SmallOptional(U&& value) : store_(Store::of(T(std::forward<U>(value))))
    {
    }

    bool has_value() const { return store_.present(); }
    explicit operator bool() const { return store_.present(); }
    const T& operator*() const { return store_.get(); }
    const T* operator->() const { return &store_.get(); }
    const T& value() const
    {
        if (!store_.present())
            throw std::bad_optional_access();
        return store_.get();
    }
    template <typename U>
    T value_or(U&& fallback) const
    {
        return store_.present() ? store_.get() : T(std::forward<U>(fallback));
    }
    void reset() { store_ = Store{}; }
    operator std::optional<T>() const { return store_.present() ? std::optional<T>(store_.get()) : std::nullopt; }

    friend bool operator==(const SmallOptional& a, const SmallOptional& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const SmallOptional& a, const std::optional<T>& b)
    {
        return a.has_value() == b.has_value() && (!b || *a == *b);
    }
    friend bool operator==(const SmallOptional& a, std::nullopt_t) { return !a.has_value(); }
    template <typename U>
        requires plain_operand<U, SmallOptional, T>
    friend bool operator==(const SmallOptional& a, const U& b)
    {
        return a.has_value() && *a == b;
    }

private:
    Store store_;
};

} // namespace small_optional_detail

using OptionalInt = small_optional_detail::SmallOptional<int, small_optional_detail::IntStore>;
using OptionalText = small_optional_detail::SmallOptional<QString, small_optional_detail::TextStore>;
using OptionalList = small_optional_detail::SmallOptional<QStringList, small_optional_detail::SharedStore<QStringList>>;
// An optional text in the room of a pointer, for texts most records lack.
using RareText = small_optional_detail::SmallOptional<QString, small_optional_detail::SharedStore<QString>>;

} // namespace edit_orvel::ui
