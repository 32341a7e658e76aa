// What a history entry's state holds for the import wizard, which reopens
// with it when the page comes back from the versions page.
export interface WizardResume {
  path: string;
  name: string;
}

// The wizard's part of a history entry's state.
export function wizardResumeFrom(state: unknown): WizardResume | undefined {
  const resume = (state as { importWizard?: unknown } | null)?.importWizard as Partial<WizardResume> | undefined;
  if (!resume || typeof resume.path !== "string" || typeof resume.name !== "string") return undefined;
  return { path: resume.path, name: resume.name };
}
