#pragma once

namespace movlark {

// One visitor out of several lambdas, for std::visit over a variant.
template <class... F> struct Overload : F... {
    using F::operator()...;
};
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace movlark
