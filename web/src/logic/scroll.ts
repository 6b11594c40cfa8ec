// A list that shows its end (within `slack` pixels, for rounding and a last partial line) keeps
// following what is added to it; one the user has scrolled up stays where it is.
export const FOLLOW_SLACK_PX = 24;

export interface ScrollView {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

export function showsItsEnd(view: ScrollView, slack = FOLLOW_SLACK_PX): boolean {
  return view.scrollHeight - view.clientHeight - view.scrollTop <= slack;
}
