/*
 * A dying listener asks any existing application to forget it, never creating one.
 */
#include "Common/ApplicationListener.h"
#include "Common/Application.h"

namespace Qel
{
ApplicationListener::~ApplicationListener()
{
    if (Application* application = Application::GetExistingInstance())
        application->ForgetListener(this);
}
} // namespace Qel
