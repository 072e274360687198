/*
 * Keeps one static pointer to the registered object: the constructor sets it, getInterface() hands
 * it out and the destructor clears it, so it does not outlive the object.
 */
#include "exp_evaluation_interface.h"

#include <KivException.h>

namespace Kiv {
namespace Expression {

EvaluationInterface* EvaluationInterface::_instance = nullptr;

EvaluationInterface::EvaluationInterface()
{
    if (_instance)
        throw Kiv::ProgError("Kiv::Expression::EvaluationInterface::EvaluationInterface", "exp_tools", 35,
                             "Singleton object");
    _instance = this;
}

EvaluationInterface::~EvaluationInterface()
{
    // A copy was never registered, so its destruction must leave the original's registration
    // alone.
    if (_instance == this)
        _instance = nullptr;
}

EvaluationInterface* EvaluationInterface::getInterface()
{
    if (!_instance)
        throw Kiv::ProgError("Kiv::Expression::EvaluationInterface::getInterface", "exp_tools", 50,
                             "EvaluationInterface not initialized");
    return _instance;
}

} // namespace Expression
} // namespace Kiv
