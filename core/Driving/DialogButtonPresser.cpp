#include "Driving/DialogButtonPresser.hpp"

#include "Driving/ATSPIDialogButtonPresser.hpp"

namespace movlark {

std::shared_ptr<DialogButtonPresser> DialogButtonPresser::standard() {
    static const auto presser = std::make_shared<ATSPIDialogButtonPresser>();
    return presser;
}

} // namespace movlark
