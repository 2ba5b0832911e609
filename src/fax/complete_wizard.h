#pragma once

namespace tamberlo {

// Hands the work to the fax service (prints every page, or starts its compose program) and
// closes the wizard.
void CompleteWizard();

}  // namespace tamberlo
