// placeholder: filled by the view's own work
