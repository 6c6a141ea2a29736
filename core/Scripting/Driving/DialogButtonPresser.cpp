#include "Scripting/Driving/DialogButtonPresser.hpp"

namespace movlark {

namespace {

class NoDialogPresser : public DialogButtonPresser {
public:
    Result press(const std::string&, std::optional<int32_t>, const std::string&) override {
        return Result::noDialog;
    }
};

} // namespace

std::shared_ptr<DialogButtonPresser> DialogButtonPresser::standard() {
    static const auto presser = std::make_shared<NoDialogPresser>();
    return presser;
}

} // namespace movlark
