// Hands the window over to the remote technician workspace at once. The
// replacement adds no history entry, so going back never returns here.
const technicianWorkspaceOrigin = "@QUILLON_WORKSPACE_ORIGIN@";

window.location.replace(technicianWorkspaceOrigin);
