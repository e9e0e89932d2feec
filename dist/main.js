// The launch page's script has nothing to do. The window loads the workspace
// in its own view beneath this page from the start, and takes this page away
// once the workspace has drawn; this page's view shows the program's own
// pages only, so a move to the workspace from here would be refused.
