"""Helpers shared by the Python test modules."""


def arguments_of(args, kwargs):
    """Every object the call receives, with the items of list and tuple arguments."""
    values = [*args, *kwargs.values()]
    for value in list(values):
        if type(value) in (list, tuple):
            values.extend(value)
    return values
