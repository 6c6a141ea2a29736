/*
 * Gives all callers one shared AT-SPI presser, built on the first call and kept afterwards.
 */
#include "Scripting/Driving/DialogButtonPresser.hpp"

#include "Scripting/Driving/ATSPIDialogButtonPresser.hpp"

namespace movlark {

std::shared_ptr<DialogButtonPresser> DialogButtonPresser::standard() {
    static const auto presser = std::make_shared<ATSPIDialogButtonPresser>();
    return presser;
}

} // namespace movlark
